/*
 * Converts numbers and text to and from byte arrays, and offers raw memory helpers, growable text
 * builders and a byte stream in memory. The encodings meet in UTF-16: Convert decodes with one and
 * encodes with the other, so no pair needs code of its own. Partial conversions cut the source
 * with SubChars or Range and store through Put, which clamp positions instead of failing. Encoding
 * objects are shared and live as long as the program, those for other code pages being created on
 * first request under a lock. Builders and stream keep the size of their storage apart from the
 * length in use and grow it with room to spare.
 */
#include "dataaccess/common/clr_classes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "dataaccess/common/assert_internal.h"
#include "platform/core/codepage.h"

namespace dataaccess {

using platform::AnsiToString;
using platform::CodePageToString;
using platform::StringToAnsi;
using platform::StringToCodePage;

namespace {

constexpr const char* kUnit = "CLRClasses";

// The bytes come in the machine's own order: on a little-endian machine the int32_t value 1 gives
// 1, 0, 0, 0.
template <typename T>
TBytes BytesOf(T value) {
  TBytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// The [index, index + count) part of `bytes`, clamped to what is there.
std::string_view Range(const TBytes& bytes, int index, int count) {
  const size_t size = bytes.size();
  // With 5 bytes, index 3 and count 10 give from = 3 and n = 2; a negative index counts as 0. The
  // view points into the array, so it must be used before the array changes.
  const size_t from = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), size);
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), size - from);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, n);
}

// Writes `src` into `bytes` at byte_index, growing it when too short.
int Put(TBytes& bytes, int byte_index, std::string_view src) {
  // Bytes behind the written part stay, as the array is never shortened. Writing 2 bytes at index
  // 3 of a 4-byte array makes it 5 long and returns 2.
  const size_t at = static_cast<size_t>(std::max(byte_index, 0));
  if (bytes.size() < at + src.size()) bytes.resize(at + src.size());
  std::memcpy(bytes.data() + at, src.data(), src.size());
  return static_cast<int>(src.size());
}

TBytes ToBytes(std::string_view s) { return TBytes(s.begin(), s.end()); }

// A view, not a copy: the string must outlive it. The callers pass temporaries, which last until
// the end of the full expression, by which time ToBytes or Put has copied the bytes.
std::string_view Utf16Bytes(std::u16string_view s) {
  return std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// An odd last byte is dropped, so 5 bytes give 2 code units. Copying with memcpy allows the bytes
// to start at an address not aligned for char16_t.
String Utf16FromBytes(std::string_view b) {
  String s(b.size() / 2, u'\0');
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

template <typename S>
S SubChars(const S& s, int index, int count) {
  // The start is clamped because substr throws when it lies past the end; a count that is too long
  // is cut by substr itself.
  const size_t from = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), s.size());
  return s.substr(from, static_cast<size_t>(std::max(count, 0)));
}

}  // namespace

// ---- BitConverter ---------------------------------------------------------

TBytes BitConverter::GetBytes(int16_t value) { return BytesOf(value); }
TBytes BitConverter::GetBytes(int32_t value) { return BytesOf(value); }
TBytes BitConverter::GetBytes(int64_t value) { return BytesOf(value); }
TBytes BitConverter::GetBytes(double value) { return BytesOf(value); }
TBytes BitConverter::GetBytes(float value) { return BytesOf(value); }

// ---- Marshal ----------------------------------------------------------------

void* Marshal::AllocHGlobal(size_t cb) {
  // malloc(0) may return null, which the next line would take for exhausted memory, so at least
  // one byte is requested.
  void* p = std::malloc(cb == 0 ? 1 : cb);
  if (p == nullptr) throw platform::EOutOfMemory(u"Out of memory");
  return p;
}

void* Marshal::ReallocHGlobal(void* pv, size_t cb) {
  // When this fails the old block remains valid and still belongs to the caller, who has to free
  // it.
  void* p = std::realloc(pv, cb == 0 ? 1 : cb);
  if (p == nullptr) throw platform::EOutOfMemory(u"Out of memory");
  return p;
}

void Marshal::FreeHGlobal(void* p) { std::free(p); }

AnsiString Marshal::PtrToStringAnsi(const void* p, int len) {
  if (p == nullptr) return AnsiString();
  const char* s = static_cast<const char*>(p);
  // A length of zero or less means that the text ends at its first zero character. With a positive
  // length exactly that many are taken, embedded zeros included.
  return len > 0 ? AnsiString(s, static_cast<size_t>(len)) : AnsiString(s);
}

String Marshal::PtrToStringUni(const void* p, int len) {
  if (p == nullptr) return String();
  if (len > 0) {
    String s(static_cast<size_t>(len), u'\0');
    std::memcpy(s.data(), p, static_cast<size_t>(len) * 2);
    return s;
  }
  String s;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // Reads one code unit at a time through memcpy, as p need not be aligned, and stops at the
  // terminating zero, which must exist.
  for (;; b += 2) {
    char16_t c;
    std::memcpy(&c, b, 2);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

void Marshal::Copy(const TBytes& source, int start_index, void* destination, int length) {
  // The caller answers for both ranges; the array is not checked or grown, in this overload or the
  // next.
  if (length <= 0) return;
  std::memcpy(destination, source.data() + start_index, static_cast<size_t>(length));
}

void Marshal::Copy(const void* source, TBytes& destination, int start_index, int length) {
  if (length <= 0) return;
  std::memcpy(destination.data() + start_index, source, static_cast<size_t>(length));
}

// ---- Encoding ------------------------------------------------------------------

Encoding::~Encoding() = default;

TBytes Encoding::GetBytes(const AnsiString& chars) const { return ToBytes(chars); }

int Encoding::GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const {
  return Put(bytes, byte_index, SubChars(chars, char_index, char_count));
}

TBytes Encoding::GetBytes(const String& chars) const { return ToBytes(StringToAnsi(chars)); }

int Encoding::GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const {
  // Index and count are in characters of the source, while the result is the number of bytes
  // written, which can differ after conversion.
  return Put(bytes, byte_index, StringToAnsi(SubChars(chars, char_index, char_count)));
}

AnsiString Encoding::GetString(const TBytes& bytes) const {
  return GetString(bytes, 0, static_cast<int>(bytes.size()));
}

AnsiString Encoding::GetString(const TBytes& bytes, int index, int count) const {
  return AnsiString(Range(bytes, index, count));
}

String Encoding::GetWideString(const TBytes& bytes) const {
  return GetWideString(bytes, 0, static_cast<int>(bytes.size()));
}

String Encoding::GetWideString(const TBytes& bytes, int index, int count) const {
  return AnsiToString(Range(bytes, index, count));
}

int Encoding::GetMaxByteCount(int char_count) const { return char_count; }

int Encoding::CodePage() const { return platform::GetACP(); }

// The object belongs to this function and must not be deleted. Its initialisation is thread-safe
// by the language rules, so no lock is needed.
Encoding* Encoding::Default() {
  static Encoding encoding;
  return &encoding;
}

Encoding* Encoding::Unicode() {
  static UnicodeEncoding encoding;
  return &encoding;
}

Encoding* Encoding::UTF8() {
  static UTF8Encoding encoding;
  return &encoding;
}

Encoding* Encoding::GetEncoding(int code_page) {
  // Pages with an object of their own are answered first. The same page thus gives the same
  // pointer each time, which lets Convert recognise equal encodings by address.
  if (code_page == platform::CP_UTF16LE) return Unicode();
  if (code_page == platform::CP_UTF8) return UTF8();
  if (code_page == platform::GetACP() || code_page == platform::CP_ACP) return Default();
  // Connections on several threads may ask for pages at once.
  static std::mutex lock;
  // Entries are never removed, so a returned pointer stays valid after the lock is released.
  static std::map<int, std::unique_ptr<CodePageEncoding>> cache;
  const std::lock_guard<std::mutex> guard(lock);
  auto& slot = cache[code_page];
  if (!slot) slot = std::make_unique<CodePageEncoding>(code_page);
  return slot.get();
}

TBytes Encoding::Convert(const Encoding* src, const Encoding* dst, const TBytes& bytes) {
  return Convert(src, dst, bytes, 0, static_cast<int>(bytes.size()));
}

TBytes Encoding::Convert(const Encoding* src, const Encoding* dst, const TBytes& bytes, int index, int count) {
  // The same encoding on both sides copies the bytes without decoding them, so even bytes that are
  // not valid text come through unchanged.
  if (src == dst) return ToBytes(Range(bytes, index, count));
  return dst->GetBytes(src->GetWideString(bytes, index, count));
}

// UTF-16LE: the code units unchanged; 8-bit text through the ANSI page.
TBytes UnicodeEncoding::GetBytes(const AnsiString& chars) const { return ToBytes(Utf16Bytes(AnsiToString(chars))); }

int UnicodeEncoding::GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes,
                              int byte_index) const {
  return Put(bytes, byte_index, Utf16Bytes(AnsiToString(SubChars(chars, char_index, char_count))));
}

TBytes UnicodeEncoding::GetBytes(const String& chars) const { return ToBytes(Utf16Bytes(chars)); }

int UnicodeEncoding::GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes,
                              int byte_index) const {
  return Put(bytes, byte_index, Utf16Bytes(SubChars(chars, char_index, char_count)));
}

AnsiString UnicodeEncoding::GetString(const TBytes& bytes, int index, int count) const {
  // Two steps: the bytes are read as UTF-16 code units, then converted to the ANSI page.
  return StringToAnsi(Utf16FromBytes(Range(bytes, index, count)));
}

String UnicodeEncoding::GetWideString(const TBytes& bytes, int index, int count) const {
  return Utf16FromBytes(Range(bytes, index, count));
}

int UnicodeEncoding::CodePage() const { return platform::CP_UTF16LE; }

TBytes UTF8Encoding::GetBytes(const AnsiString& chars) const {
  return ToBytes(platform::StringToUtf8(AnsiToString(chars)));
}

int UTF8Encoding::GetBytes(const AnsiString&, int, int, TBytes&, int) const {
  platform::AssertFailed(kUnit, __LINE__, u"not implemented");
}

TBytes UTF8Encoding::GetBytes(const String& chars) const { return ToBytes(platform::StringToUtf8(chars)); }

int UTF8Encoding::GetBytes(const String&, int, int, TBytes&, int) const {
  platform::AssertFailed(kUnit, __LINE__, u"not implemented");
}

AnsiString UTF8Encoding::GetString(const TBytes& bytes, int index, int count) const {
  return StringToAnsi(platform::Utf8ToString(Range(bytes, index, count)));
}

String UTF8Encoding::GetWideString(const TBytes& bytes, int index, int count) const {
  return platform::Utf8ToString(Range(bytes, index, count));
}

int UTF8Encoding::CodePage() const { return platform::CP_UTF8; }

TBytes CodePageEncoding::GetBytes(const AnsiString& chars) const {
  // 8-bit text is taken to be in the ANSI page, so it is widened to UTF-16 first and then encoded
  // in code_page_.
  return ToBytes(StringToCodePage(AnsiToString(chars), code_page_));
}

int CodePageEncoding::GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes,
                               int byte_index) const {
  return Put(bytes, byte_index, StringToCodePage(AnsiToString(SubChars(chars, char_index, char_count)), code_page_));
}

TBytes CodePageEncoding::GetBytes(const String& chars) const {
  return ToBytes(StringToCodePage(chars, code_page_));
}

int CodePageEncoding::GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes,
                               int byte_index) const {
  return Put(bytes, byte_index, StringToCodePage(SubChars(chars, char_index, char_count), code_page_));
}

AnsiString CodePageEncoding::GetString(const TBytes& bytes, int index, int count) const {
  return StringToAnsi(CodePageToString(Range(bytes, index, count), code_page_));
}

String CodePageEncoding::GetWideString(const TBytes& bytes, int index, int count) const {
  return CodePageToString(Range(bytes, index, count), code_page_);
}

int CodePageEncoding::GetMaxByteCount(int char_count) const {
  return code_page_ == platform::CP_UTF16BE ? char_count * 2 : char_count;
}

// ---- String builders ---------------------------------------------------------------

template <typename Char>
StringBuilderT<Char>::StringBuilderT(int capacity) : string_(static_cast<size_t>(std::max(capacity, 0)), Char()) {}

// The larger of the two sizes is allocated, so a capacity below the text's length does no harm and
// the append needs no growth.
template <typename Char>
StringBuilderT<Char>::StringBuilderT(const StringType& value, int capacity)
    : StringBuilderT(std::max(capacity, static_cast<int>(value.size()))) {
  AppendRaw(value.data(), static_cast<int>(value.size()));
}

// Makes room for needed more characters behind the text. The size of string_ is the capacity: with
// capacity 16, length 10 and needed 10, the 6 free places are too few and it becomes 10 + 10 + 8 =
// 28.
template <typename Char>
void StringBuilderT<Char>::Grow(int needed) {
  const int capacity = Capacity();
  if (capacity - actual_length_ < needed)
    string_.resize(static_cast<size_t>(needed + actual_length_ + capacity / 2), Char());
}

// The source must not lie inside string_, because Grow may move the storage before the copy. That
// is why appending a builder goes through a separate string.
template <typename Char>
void StringBuilderT<Char>::AppendRaw(const Char* p, int count) {
  if (count <= 0) return;
  Grow(count);
  std::copy(p, p + count, string_.begin() + actual_length_);
  actual_length_ += count;
}

template <typename Char>
void StringBuilderT<Char>::SetLength(int value) {
  value = std::max(value, 0);
  const int capacity = Capacity();
  if (capacity - actual_length_ < value)
    string_.resize(static_cast<size_t>(value + actual_length_ + capacity / 2), Char());
  // Shortening moves only the end of the text; the storage is kept for later appends.
  actual_length_ = value;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Append(const StringType& value) {
  AppendRaw(value.data(), static_cast<int>(value.size()));
  return *this;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Append(const StringType& value, int start_index, int count) {
  const int size = static_cast<int>(value.size());
  // The start is clamped first, as the limit for count depends on it: from "abcdef", start 4 and
  // count 10 append "ef".
  start_index = std::clamp(start_index, 0, size);
  count = std::clamp(count, 0, size - start_index);
  AppendRaw(value.data() + start_index, count);
  return *this;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Append(Char value) {
  // The extra 1 lets a builder of capacity 0 grow at all; a full one of capacity 4 goes to 4 + 2 +
  // 1 = 7.
  if (actual_length_ == Capacity()) string_.resize(static_cast<size_t>(actual_length_ + Capacity() / 2 + 1), Char());
  string_[static_cast<size_t>(actual_length_++)] = value;
  return *this;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Append(Char value, int repeat_count) {
  if (repeat_count <= 0) return *this;
  Grow(repeat_count);
  std::fill_n(string_.begin() + actual_length_, repeat_count, value);
  actual_length_ += repeat_count;
  return *this;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Append(const StringBuilderT& value) {
  const StringType copy = value.ToString();  // value may be *this
  AppendRaw(copy.data(), static_cast<int>(copy.size()));
  return *this;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Insert(int index, const StringType& value) {
  const int count = static_cast<int>(value.size());
  if (count == 0) return *this;
  index = std::clamp(index, 0, actual_length_);
  Grow(count);
  // The tail moves right over itself, so it is copied from its end; a forward copy would overwrite
  // characters not yet moved. Grow has to come first, as it can invalidate iterators.
  std::copy_backward(string_.begin() + index, string_.begin() + actual_length_,
                     string_.begin() + actual_length_ + count);
  std::copy(value.begin(), value.end(), string_.begin() + index);
  actual_length_ += count;
  return *this;
}

template <typename Char>
StringBuilderT<Char>& StringBuilderT<Char>::Replace(const StringType& old_value, const StringType& new_value) {
  const int old_len = static_cast<int>(old_value.size());
  const int new_len = static_cast<int>(new_value.size());
  // An empty search text would match at every position and the loop might never end.
  if (old_len == 0) return *this;
  int i = 0;
  while (i + old_len <= actual_length_) {
    if (!std::equal(old_value.begin(), old_value.end(), string_.begin() + i)) {
      ++i;
      continue;
    }
    const int diff = new_len - old_len;
    // The tail shifts by the difference in length, last character first when it moves right and
    // first character first when it moves left, so that the overlap does no damage.
    if (diff > 0) {
      Grow(diff);
      std::copy_backward(string_.begin() + i + old_len, string_.begin() + actual_length_,
                         string_.begin() + actual_length_ + diff);
    } else if (diff < 0) {
      std::copy(string_.begin() + i + old_len, string_.begin() + actual_length_, string_.begin() + i + new_len);
    }
    std::copy(new_value.begin(), new_value.end(), string_.begin() + i);
    actual_length_ += diff;
    // Continues behind the inserted text, so replacing "a" by "aa" ends. Replacing "ab" by "x" in
    // "abab" gives "xab" with i = 1, then "xx".
    i += new_len;
  }
  return *this;
}

// The member templates are defined in this source file, so the two character types in use are
// instantiated here for the other files to link with.
template class StringBuilderT<char>;
template class StringBuilderT<char16_t>;

// ---- Buffer ------------------------------------------------------------------------

void Buffer::BlockCopy(const TBytes& src, int src_offset, TBytes& dst, int dst_offset, int count) {
  if (count <= 0) return;
  // memmove, because source and destination may be overlapping parts of the same array.
  std::memmove(dst.data() + dst_offset, src.data() + src_offset, static_cast<size_t>(count));
}

// ---- MemoryStream ------------------------------------------------------------------

MemoryStream::MemoryStream(int capacity) : data_(static_cast<size_t>(std::max(capacity, 0))) {}

void MemoryStream::Close() {
  // Swapping with an empty array gives the memory back, whereas clear would keep it allocated.
  TBytes().swap(data_);
  position_ = 0;
  length_ = 0;
}

void MemoryStream::SetLength(int64_t value) {
  const int64_t capacity = static_cast<int64_t>(data_.size());
  // Grows by at least half, so that many small writes do not reallocate each time: from capacity
  // 100, a length of 101 gives 150 and a length of 400 gives 400.
  if (value > capacity) data_.resize(static_cast<size_t>(std::max(value, capacity * 3 / 2)));
  length_ = value;
}

void MemoryStream::SetPosition(int64_t value) {
  value = std::max<int64_t>(value, 0);  // as Seek clamps
  // A position past the end lengthens the stream up to it, so a write that follows finds its
  // storage in place.
  if (value > length_) SetLength(value);
  position_ = value;
}

int MemoryStream::Read(TBytes& buffer, int offset, int count) { return Read(buffer.data(), offset, count); }

int MemoryStream::Read(void* buffer, int offset, int count) {
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - position_));
  if (n > 0) std::memcpy(static_cast<uint8_t*>(buffer) + offset, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int>(n);
}

uint8_t MemoryStream::ReadByte() { return data_[static_cast<size_t>(position_++)]; }

void MemoryStream::Write(const TBytes& buffer, int offset, int count) { Write(buffer.data(), offset, count); }

void MemoryStream::Write(const void* buffer, int offset, int count) {
  if (count <= 0) return;
  // The length grows only when the write passes the end: 4 bytes at position 2 of a 10-byte stream
  // leave it at 10. This comes before the copy, as SetLength may move the storage.
  if (position_ + count > length_) SetLength(position_ + count);
  std::memcpy(data_.data() + position_, static_cast<const uint8_t*>(buffer) + offset, static_cast<size_t>(count));
  position_ += count;
}

void MemoryStream::WriteByte(uint8_t value) { Write(&value, 0, 1); }

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  const int64_t capacity = static_cast<int64_t>(data_.size());
  int64_t p = offset;
  if (origin == SeekOrigin::Current) p = position_ + offset;
  if (origin == SeekOrigin::End) p = capacity - offset;
  position_ = std::clamp<int64_t>(p, 0, capacity);
  return position_;
}

}  // namespace dataaccess
