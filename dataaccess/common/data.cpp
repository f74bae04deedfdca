// TData: lifecycle, field description and layout, complex values, objects
// and the base behaviour of the record, bookmark and cache operations.
#include "dataaccess/common/data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/variant_slot_internal.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";

bool IsHeapType(TDataTypeCode t) { return t == dcExtString || t == dcExtVarBytes || t == dcExtWideString; }

String NumberText(int n) { return platform::Utf8ToString(std::to_string(n)); }

std::unique_ptr<TFieldDesc> MakeFieldDesc() { return std::make_unique<TFieldDesc>(); }

}  // namespace

// Bytes a value takes inside the record. Strings get room for a terminator: length 10 gives 11
// bytes for dcString and 2 * 10 + 2 = 22 for dcWideString. The sum is formed in 32 bits, so length
// 65535 gives 65536 and does not wrap to 0.
uint32_t DefaultFieldSize(TDataTypeCode data_type, uint16_t length) {
  switch (data_type) {
    case dcString:
    case dcGuid:
      return length + 1u;
    case dcWideString:
      return 2u * length + 2u;
    case dcInt8:
      return 1;
    case dcInt16:
    case dcUInt16:
    case dcBoolean:
      return 2;
    case dcInt32:
    case dcUInt32:
      return 4;
    case dcInt64:
    case dcFloat:
    case dcCurrency:
    case dcDate:
    case dcTime:
    case dcDateTime:
    case dcBCD:
      return 8;
    case dcFMTBCD:
      return 34;
    case dcSQLTimeStamp:
      return 16;
    case dcBytes:
      return length;
    case dcVarBytes:
      return 2u + length;
    case dcBlob:
    case dcMemo:
    case dcWideMemo:
    case dcObject:
    case dcReference:
    case dcArray:
    case dcTable:
    case dcVariant:
    case dcExtString:
    case dcExtVarBytes:
    case dcExtWideString:
    case dcCursor:
      // For these the record holds only a pointer slot and the value lives outside it. Copying the
      // record's bytes therefore shares the value instead of duplicating it.
      return sizeof(void*);
    default:
      return length;
  }
}

TData::TData() : string_heap_(std::make_unique<TStringHeap>()) {}

// A derived class's part is already gone here, so its InternalClose can no longer be reached. A
// derived store that needs it has to close itself in its own destructor.
TData::~TData() {
  try {
    TData::Close();
  } catch (...) {
    // A destructor cannot report it; the store is gone either way.
  }
  // Close keeps the fields of a prepared store and those not described automatically, so they are
  // cleared here as well.
  TData::ClearFields();
}

// ---- Lifecycle ---------------------------------------------------------------

void TData::Open() {
  if (active_) return;
  InitData();
  try {
    InternalOpen(false);
  } catch (...) {
    FreeData();
    FreeFilterExpression();
    throw;
  }
  // The filter is built only after InternalOpen. On failure InternalClose is called directly,
  // because active_ is still false and Close would skip it.
  try {
    CreateFilterExpression();
  } catch (...) {
    try {
      InternalClose();
    } catch (...) {
      // the filter error is the one to report
    }
    FreeData();
    FreeFilterExpression();
    throw;
  }
  active_ = true;
}

void TData::Close() {
  // The clean-up sits in a destructor so that it also runs when InternalClose throws; the caller
  // still gets the exception, but the store ends up inactive.
  struct CleanUp {
    TData* d;
    ~CleanUp() {
      d->active_ = false;
      d->FreeData();
      // Fields of a prepared store outlive Close and are cleared by UnPrepare instead.
      if (d->auto_init_fields_ && !d->prepared_) d->ClearFields();
      d->FreeFilterExpression();
    }
  } clean_up{this};
  if (active_) InternalClose();
}

void TData::Prepare() {
  InternalPrepare();
  // Set only after success: if InternalPrepare throws, the flag is not raised.
  prepared_ = true;
}

void TData::UnPrepare() {
  if (!prepared_) return;
  // Reset first, so a failure further down does not leave the store marked as prepared.
  prepared_ = false;
  if (auto_init_fields_) ClearFields();
  InternalUnPrepare();
}

void TData::Reopen() {
  Close();
  Open();
}

void TData::InitData() {
  bof_ = true;
  eof_ = true;
  record_count_ = 0;
  record_no_offset_ = 0;
}

void TData::FreeData() { InitData(); }

// ---- Description ---------------------------------------------------------------

TFieldDescClass TData::GetFieldDescType() { return &MakeFieldDesc; }

void TData::ClearFields() {
  fields_.Clear();
  if (on_fields_changed_) on_fields_changed_();
}

String TData::GetArrayFieldName(TObjectType*, int index) {
  String name(u"[");
  name += NumberText(index);
  name += u']';
  return name;
}

bool TData::IsBlobFieldType(TDataTypeCode data_type) const {
  return data_type == dcBlob || data_type == dcMemo || data_type == dcWideMemo;
}

bool TData::IsComplexFieldType(TDataTypeCode data_type) const {
  return data_type == dcVariant || IsHeapType(data_type) || IsBlobFieldType(data_type);
}

bool TData::HasFields(std::initializer_list<TDataTypeCode> data_types) const {
  for (const auto& d : fields_)
    if (std::find(data_types.begin(), data_types.end(), d->DataType()) != data_types.end()) return true;
  return false;
}

bool TData::HasBlobFields() const {
  for (const auto& d : fields_)
    if (IsBlobFieldType(d->DataType())) return true;
  return false;
}

void TData::CheckHasComplexFields() {
  has_complex_fields_ = false;
  for (const auto& d : fields_)
    if (IsComplexFieldType(d->DataType())) has_complex_fields_ = true;
}

// Describes the fields anew and derives what depends on them. Names and layout are worked out
// after InternalInitFields and on_get_cached_fields_ have run, so descriptors added there are
// covered. Listeners are told last, when offsets and sizes are valid.
void TData::InitFields() {
  if (auto_init_fields_) {
    // ClearFields would notify listeners of an empty list, so the handler is set aside and they
    // hear once, at the end. It is put back on failure too.
    TOnFieldsChanged saved = std::move(on_fields_changed_);
    on_fields_changed_ = nullptr;
    try {
      ClearFields();
    } catch (...) {
      on_fields_changed_ = std::move(saved);
      throw;
    }
    on_fields_changed_ = std::move(saved);
  }
  InternalInitFields();
  if (on_get_cached_fields_) on_get_cached_fields_();
  MakeUniqueNames();
  ComputeLayout();
  CheckHasComplexFields();
  if (on_fields_changed_) on_fields_changed_();
}

// Places stored fields one after another from offset 0, then calculated fields behind the record.
// Wide strings start at even offsets: after a 5-byte field, a wide string of 8 bytes goes to
// offset 6 and data_size_ becomes 14. Child fields of stored objects get no place, as their value
// is reached through the top ancestor's slot.
void TData::ComputeLayout() {
  auto place = [](int at, const TFieldDesc* d) {
    return d->DataType() == dcWideString && (at & 1) != 0 ? at + 1 : at;
  };
  // Makes the list cached by ReleasedFields stale.
  ++layout_version_;
  data_size_ = 0;
  calc_data_size_ = 0;
  for (const auto& d : fields_) {
    if (d->FieldDescKind() == fdkCalculated || d->HasParent()) continue;
    const int offset = place(data_size_, d.get());
    d->SetOffset(static_cast<uint32_t>(offset));
    data_size_ = offset + static_cast<int>(d->Size());
  }
  record_size_ = GetNullByteCount() + data_size_;
  if ((record_size_ & 1) == 0) ++record_size_;
  for (const auto& d : fields_) {
    if (d->FieldDescKind() != fdkCalculated) continue;
    // Offsets count from the start of the buffer, but calc_data_size_ counts from the end of the
    // record. With record_size_ 17, an 8-byte wide string goes to 18 and calc_data_size_ becomes
    // 18 + 8 - 17 = 9, padding included.
    const int offset = place(record_size_ + calc_data_size_, d.get());
    d->SetOffset(static_cast<uint32_t>(offset));
    calc_data_size_ = offset + static_cast<int>(d->Size()) - record_size_;
  }
  calc_record_size_ = calc_data_size_;
  if (calc_record_size_ > 0 && (calc_record_size_ & 1) == 0) ++calc_record_size_;
}

// Numbers repeated names of top-level fields, ignoring case; the field with the lowest FieldNo
// keeps its name. A, A, A become A, A_1, A_2, and unnamed fields become _0, _1 and so on. Child
// names are left alone.
void TData::MakeUniqueNames() {
  std::vector<TFieldDesc*> top;
  for (const auto& d : fields_)
    if (!d->HasParent()) top.push_back(d.get());
  std::sort(top.begin(), top.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
    const int c = platform::AnsiCompareText(a->Name(), b->Name());
    // std::sort is not stable, so FieldNo settles the order of equal names and with it which field
    // keeps the name.
    return c != 0 ? c < 0 : a->FieldNo() < b->FieldNo();
  });
  for (TFieldDesc* d : top) d->SetReserved(false);
  for (size_t i = 1; i < top.size(); ++i) {
    if (platform::AnsiSameText(top[i - 1]->Name(), top[i]->Name())) {
      // Equal names are neighbours after the sort, so comparing pairs finds them. The reserved
      // flag serves here as the mark of a repeated name.
      top[i - 1]->SetReserved(true);
      top[i]->SetReserved(true);
    }
  }
  // Later descriptors that now collide with a new name get a suffix too.
  auto rename_later = [&top](size_t from, const String& new_name, auto& self) -> void {
    // With A, A and A_1, the second A becomes A_1 and the field already called A_1 becomes A_1_1.
    // The lambda then calls itself to look for clashes with that name in turn.
    int k = 1;
    for (size_t j = from + 1; j < top.size(); ++j) {
      const int c = platform::AnsiCompareText(top[j]->Name(), new_name);
      // Relies on the sort order: the scan stops at the first greater name.
      if (c > 0) break;
      if (c == 0) {
        String renamed = top[j]->Name();
        renamed += u'_';
        renamed += NumberText(k++);
        top[j]->SetName(renamed);
        self(j, renamed, self);
      }
    }
  };
  int n = 0;
  for (size_t i = 0; i < top.size(); ++i) {
    TFieldDesc* d = top[i];
    if (!d->Reserved() && !d->Name().empty()) {
      n = 0;
      continue;
    }
    // Checks whether this field still belongs to the group being numbered. The previous field
    // already carries its suffix, which is cut off first: A_1 with n = 2 gives A. A different base
    // restarts the numbering at 0.
    if (n > 1) {
      String suffix(u"_");
      suffix += NumberText(n - 1);
      String base = top[i - 1]->Name();
      if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.resize(base.size() - suffix.size());
      if (!platform::AnsiSameText(base, d->Name())) n = 0;
    }
    if (n != 0 || d->Name().empty()) {
      String renamed = d->Name();
      renamed += u'_';
      renamed += NumberText(n);
      d->SetName(renamed);
      rename_later(i, renamed, rename_later);
    }
    ++n;
  }
}

void TData::AddObjectFieldDescs(TObjectType* object_type, TFieldDesc* parent_desc) {
  const TDataTypeCode type = object_type->DataType();
  const bool single = type == dcObject || type == dcTable;
  const int count = single || sparse_arrays_ ? 1 : std::min(object_type->Size(), 100);
  const TFieldDescClass make = GetFieldDescType();
  for (int a = 0; a < object_type->AttributeCount(); ++a) {
    TAttribute* attribute = object_type->Attributes(a);
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<TFieldDesc> d = make();
      d->SetParentField(parent_desc);
      const String& parent_name = parent_desc != nullptr ? parent_desc->ActualName() : String();
      if (single) {
        d->SetName(attribute->Name());
        d->SetActualName(parent_desc != nullptr ? parent_name + u"." + d->Name() : d->Name());
      } else {
        d->SetName(GetArrayFieldName(object_type, i));
        d->SetActualName(parent_desc != nullptr ? parent_name + d->Name() : d->Name());
      }
      d->SetDataType(attribute->DataType());
      d->SetSize(attribute->Size());
      d->SetFixed(attribute->Fixed());
      d->SetLength(attribute->Length());
      d->SetObjectType(attribute->ObjectType());
      // Field numbers start at 1 and follow the position in fields_, so each descriptor has to be
      // added before the next one is numbered.
      d->SetFieldNo(static_cast<uint16_t>(FieldCount() + 1));
      if (parent_desc != nullptr) d->SetReadOnly(parent_desc->ReadOnly());
      TFieldDesc* added = fields_.Add(std::move(d));
      if ((added->DataType() == dcObject || added->DataType() == dcArray) && added->ObjectType() != nullptr)
        AddObjectFieldDescs(added->ObjectType(), added);
    }
  }
}

void TData::FieldNoOutOfRange() { platform::AssertFailed(kUnit, __LINE__); }

TFieldDesc* TData::TopAncestor(TFieldDesc* fd) {
  while (fd->HasParent()) fd = fd->ParentField();
  return fd;
}

// Leaves out the top ancestor, whose object ParentValue already yields. For field B inside A
// inside top field T the result is A.B; for an element of an array A inside T it is A[0].
String TData::ChildPath(const TFieldDesc* fd) const {
  String path = fd->Name();
  for (const TFieldDesc* p = fd->ParentField(); p != nullptr && p->HasParent(); p = p->ParentField())
    path = p->Name() + (p->DataType() == dcArray ? u"" : u".") + path;
  return path;
}

TDBObject* TData::ParentValue(void* rec_buf, TFieldDesc* fd) const {
  return static_cast<TDBObject*>(SlotOf(rec_buf, TopAncestor(fd)));
}

// ---- Record buffers and slots ----------------------------------------------------------

void* TData::AllocRecBuf() { return Marshal::AllocHGlobal(static_cast<size_t>(record_size_)); }

// Frees the bytes only. Values the slots refer to must have been released or handed on before.
void TData::FreeRecBuf(void* rec_buf) { Marshal::FreeHGlobal(rec_buf); }

void TData::InitRecord(void* rec_buf) {
  // Always zeroed: slots of composite fields must read as empty too.
  std::memset(rec_buf, 0, static_cast<size_t>(record_size_));
  // With every slot empty, marking a field null only sets its null byte
  // (child fields keep theirs in the parent's value).
  for (int i = 1; i <= FieldCount(); ++i) {
    if (!fields_.Items(i - 1)->HasParent()) NullByte(rec_buf, i) = 1;
  }
}

void* TData::SlotOf(const void* rec_buf, const TFieldDesc* fd) {
  return Marshal::ReadIntPtr(rec_buf, fd->Offset());
}

void TData::SetSlot(void* rec_buf, const TFieldDesc* fd, const void* p) {
  Marshal::WriteIntPtr(rec_buf, fd->Offset(), p);
}

// Passes the zero-based index that fields_.Items and CreateComplexField take, whereas FieldOf and
// NullByte count from 1.
template <typename F>
void TData::ForEachStored(F f) const {
  for (int i = 0; i < FieldCount(); ++i) {
    TFieldDesc* fd = fields_.Items(i);
    if (!fd->HasParent() && fd->FieldDescKind() != fdkCalculated) f(fd, i);
  }
}

// Reads the slot as it is, without the type and null checks that GetObject makes.
TSharedObject* TData::InternalGetObject(int field_no, void* rec_buf) {
  return static_cast<TSharedObject*>(SlotOf(rec_buf, FieldOf(field_no)));
}

TSharedObject* TData::GetObject(int field_no, void* rec_buf) {
  TFieldDesc* fd = FieldOf(field_no);
  if (!IsBlobFieldType(fd->DataType())) throw platform::Exception(u"Field is not BLOB");
  auto* obj = static_cast<TSharedObject*>(SlotOf(rec_buf, fd));
  DA_ASSERT_MSG(kUnit, obj != nullptr,
                u"Object for field " + fd->Name() + u"(" + NumberText(field_no) + u") = nil");
  return obj;
}

// Overwrites the slot without releasing the object it held or adding a reference to the new one;
// both are up to the caller.
void TData::SetObject(int field_no, void* rec_buf, TSharedObject* obj) {
  TFieldDesc* fd = FieldOf(field_no);
  if (!IsBlobFieldType(fd->DataType())) throw platform::Exception(u"Field is not BLOB");
  SetSlot(rec_buf, fd, obj != nullptr ? obj->GCHandle() : nullptr);
}

TBlob* TData::BlobOf(int field_no, void* rec_buf) { return static_cast<TBlob*>(GetObject(field_no, rec_buf)); }

// ---- Complex values -----------------------------------------------------------------------

void TData::CreateComplexFields(void* rec_buf, bool with_blob) {
  ForEachStored([&](TFieldDesc*, int i) { CreateComplexField(rec_buf, i, with_blob); });
}

// Puts a fresh value in the slot without releasing the old one, so it suits new buffers and slots
// whose value is owned elsewhere, as in EditRecord.
void TData::CreateComplexField(void* rec_buf, int field_index, bool with_blob) {
  TFieldDesc* fd = fields_.Items(field_index);
  if (fd->HasParent() || fd->FieldDescKind() == fdkCalculated) return;
  const TDataTypeCode t = fd->DataType();
  if (IsBlobFieldType(t)) {
    if (!with_blob) return;
    auto* blob = new TCompressedBlob(t == dcWideMemo);
    // Needed from the start, because PostRecord and CancelRecord later call Commit or Cancel on
    // the blob.
    blob->EnableRollback();
    SetSlot(rec_buf, fd, blob->GCHandle());
  } else if (t == dcVariant) {
    SetSlot(rec_buf, fd, NewVariantObject()->GCHandle());
  } else if (IsHeapType(t)) {
    SetSlot(rec_buf, fd, nullptr);
  }
}

// Caches which slots need releasing, so that freeing a record does not examine each field. A
// change of the field list must force a rebuild, since the entries keep plain TFieldDesc pointers.
const std::vector<TData::TReleasedField>& TData::ReleasedFields() {
  // While destructors run, typeid yields the class being destroyed, so a list made for the derived
  // class is not reused there.
  const std::type_info* cls = &typeid(*this);
  if (released_layout_ == layout_version_ && released_fields_generation_ == fields_.Generation() &&
      released_class_ == cls)
    return released_fields_;
  released_fields_.clear();
  ForEachStored([&](TFieldDesc* fd, int) {
    const TDataTypeCode t = fd->DataType();
    if (t == dcVariant)
      released_fields_.push_back({fd, rkVariant});
    else if (IsBlobFieldType(t))
      released_fields_.push_back({fd, rkBlob});
    else if (IsHeapType(t))
      released_fields_.push_back({fd, rkHeap});
  });
  released_layout_ = layout_version_;
  released_fields_generation_ = fields_.Generation();
  released_class_ = cls;
  return released_fields_;
}

// Gives up this record's references. A slot is cleared only when the last reference goes;
// otherwise the pointer stays behind, so the same buffer must not be released twice.
void TData::FreeComplexFields(void* rec_buf, bool with_blob) {
  for (const TReleasedField& r : ReleasedFields()) {
    TFieldDesc* fd = r.Field;
    if (r.Kind == rkHeap) {
      void* buf = SlotOf(rec_buf, fd);
      // The reference count below is read through the pointer, so the test for an emptied heap has
      // to come first.
      if (buf == nullptr || string_heap_->Empty()) continue;
      const bool last = TStringHeap::BufRefCount(buf) == 101;
      string_heap_->DisposeBuf(buf);
      if (last) SetSlot(rec_buf, fd, nullptr);
      continue;
    }
    if (r.Kind == rkBlob && !with_blob) continue;
    auto* obj = static_cast<TSharedObject*>(SlotOf(rec_buf, fd));
    if (obj == nullptr) continue;
    // Read before Release, which may destroy the object.
    const bool last = obj->RefCount() == 1;
    obj->Release();
    if (last) SetSlot(rec_buf, fd, nullptr);
  }
}

// Duplicates values so that the two records do not share them. Variants are copied into the object
// dest already has, so CreateComplexFields must have run on it; heap slots are overwritten
// unreleased. Blobs are not handled, hence the assertion.
void TData::CopyComplexFields(void* source, void* dest, bool with_blob) {
  DA_ASSERT(kUnit, !with_blob);
  ForEachStored([&](TFieldDesc* fd, int) {
    const TDataTypeCode t = fd->DataType();
    if (t == dcVariant) {
      auto* from = static_cast<TSharedObject*>(SlotOf(source, fd));
      auto* to = static_cast<TSharedObject*>(SlotOf(dest, fd));
      if (from != nullptr && to != nullptr) CopyVariantObject(from, to);
      return;
    }
    if (!IsHeapType(t)) return;
    void* buf = SlotOf(source, fd);
    void* copy = nullptr;
    if (buf != nullptr) {
      if (t == dcExtString) {
        copy = string_heap_->AllocStr(static_cast<const char*>(buf));
      } else if (t == dcExtWideString) {
        copy = string_heap_->AllocWideStr(static_cast<const char16_t*>(buf));
      } else {
        // The buffer starts with a two-byte length: 5 bytes of data make n = 7. The unsigned cast
        // keeps lengths above 32767 from turning negative.
        const size_t n = 2u + static_cast<uint16_t>(Marshal::ReadInt16(buf));
        copy = string_heap_->NewBuf(static_cast<int>(n));
        std::memcpy(copy, buf, n);
      }
    }
    SetSlot(dest, fd, copy);
  });
}

// Counterpart of FreeComplexFields for a record whose bytes were copied: the copy gets references
// of its own. Blobs are included, and an empty variant or blob slot fails the assertion.
void TData::AddRefComplexFields(void* rec_buf) {
  ForEachStored([&](TFieldDesc* fd, int) {
    const TDataTypeCode t = fd->DataType();
    if (IsHeapType(t)) {
      // A value shared by very many records is copied once its count is full.
      SetSlot(rec_buf, fd, string_heap_->Share(SlotOf(rec_buf, fd)));
    } else if (IsComplexFieldType(t)) {
      auto* obj = static_cast<TSharedObject*>(SlotOf(rec_buf, fd));
      DA_ASSERT_MSG(kUnit, obj != nullptr, u"Shared object for " + fd->Name() + u"=nil");
      obj->AddRef();
    }
  });
}

// ---- Record operations supplied by the record list --------------------------------------------

void TData::GetRecord(void*) { platform::AbstractError(); }
void TData::GetNextRecord(void*) { platform::AbstractError(); }
void TData::GetPriorRecord(void*) { platform::AbstractError(); }
void TData::PutRecord(void*) { platform::AbstractError(); }
void TData::AppendRecord(void*) { platform::AbstractError(); }
void TData::InsertRecord(void*) { platform::AbstractError(); }
void TData::UpdateRecord(void*) { platform::AbstractError(); }
void TData::DeleteRecord() { platform::AbstractError(); }

// Temporary record buffer freed on every exit.
namespace {
struct TempRec {
  TData* data;
  void* buf;
  explicit TempRec(TData* d) : data(d), buf(d->AllocRecBuf()) {}
  // Releases no strings or objects, so each user of TempRec has to settle those itself.
  ~TempRec() { data->FreeRecBuf(buf); }
};
}  // namespace

void TData::EditRecord(void* rec_buf) {
  TempRec temp(this);
  GetRecord(temp.buf);
  // Must come before the copy: CopyComplexFields would otherwise write into the variant objects
  // that GetRecord delivered. Blob slots keep what GetRecord put there.
  CreateComplexFields(temp.buf, false);
  CopyComplexFields(rec_buf, temp.buf, false);
  PutRecord(temp.buf);
}

// The old contents are fetched before UpdateRecord replaces them, and their strings and variants
// are released only once the new record is in place. If UpdateRecord throws, nothing is committed
// or released here.
void TData::PostRecord(void* rec_buf) {
  TempRec before(this);
  GetRecord(before.buf);
  UpdateRecord(rec_buf);
  for (int i = 1; i <= FieldCount(); ++i) {
    TFieldDesc* fd = FieldOf(i);
    if (!fd->HasParent() && IsBlobFieldType(fd->DataType())) {
      if (auto* blob = static_cast<TBlob*>(SlotOf(rec_buf, fd))) blob->Commit();
    }
  }
  FreeComplexFields(before.buf, false);
}

// Cancels the blob changes first, then releases the strings and variants of the edit buffer; its
// blob references stay.
void TData::CancelRecord(void* rec_buf) {
  for (int i = 1; i <= FieldCount(); ++i) {
    TFieldDesc* fd = FieldOf(i);
    if (!fd->HasParent() && IsBlobFieldType(fd->DataType())) {
      if (auto* blob = static_cast<TBlob*>(SlotOf(rec_buf, fd))) blob->Cancel();
    }
  }
  FreeComplexFields(rec_buf, false);
}

// InitRecord leaves the slots empty, and no variant or blob objects are made for the new record
// here.
void TData::AppendBlankRecord() {
  TempRec temp(this);
  std::memset(temp.buf, 0, static_cast<size_t>(record_size_));
  InitRecord(temp.buf);
  AppendRecord(temp.buf);
}

void TData::SetToBegin() {
  bof_ = true;
  eof_ = false;
}

void TData::SetToEnd() {
  eof_ = true;
  bof_ = false;
}

// ---- Bookmarks ------------------------------------------------------------------------------

void TData::GetBookmark(TRecBookmark* bookmark) { bookmark->Order = GetRecordNo(); }

void TData::SetToBookmark(const TRecBookmark* bookmark) {
  // An Order of -1 stands for no record, and the position then stays where it is.
  if (bookmark->Order != -1) SetRecordNo(bookmark->Order);
}

bool TData::BookmarkValid(const TRecBookmark* bookmark) { return bookmark != nullptr && bookmark->Order != -1; }

// A missing bookmark sorts after an existing one. Subtracting the comparison results instead of
// the orders avoids overflow: orders 3 and 7 give 0 - 1 = -1.
int TData::CompareBookmarks(const TRecBookmark* bookmark1, const TRecBookmark* bookmark2) {
  if (bookmark1 == nullptr && bookmark2 == nullptr) return 0;
  if (bookmark1 == nullptr) return 1;
  if (bookmark2 == nullptr) return -1;
  return (bookmark1->Order > bookmark2->Order) - (bookmark1->Order < bookmark2->Order);
}

// ---- Cached updates, filter and events ----------------------------------------------------------

void TData::SetCachedUpdates(bool value) {
  if (value == cached_updates_) return;
  // Pending updates are cancelled while the mode is still on; if that throws, the mode does not
  // change.
  if (!value) CancelUpdates();
  cached_updates_ = value;
  if (value) SetFilterItemTypes(ItemTypeBit(isUnmodified) | ItemTypeBit(isUpdated) | ItemTypeBit(isAppended));
}

// Without a handler the action keeps the value the caller gave it.
void TData::ApplyRecord(TUpdateRecKind kind, TUpdateRecAction& action, bool last_item) {
  if (on_apply_record_) on_apply_record_(kind, action, last_item);
}

// Only stores the text; Open calls CreateFilterExpression later.
void TData::SetFilterText(const String& value) { filter_text_ = value; }

bool TData::IsFilterActive() const { return filter_func_ != nullptr || filter_md_func_ != nullptr; }

void TData::DoOnAppend() {
  if (on_append_) on_append_();
}
void TData::DoOnDelete() {
  if (on_delete_) on_delete_();
}
void TData::DoOnUpdate() {
  if (on_update_) on_update_();
}
void TData::DoOnCacheChanged() {
  if (on_cache_changed_) on_cache_changed_();
}
void TData::DoOnCacheApplied() {
  if (on_cache_applied_) on_cache_applied_();
}
void TData::DoOnCacheCanceled() {
  if (on_cache_canceled_) on_cache_canceled_();
}

}  // namespace dataaccess
