// Variant arrays (copy-on-write blocks of Variants or packed scalars, the
// first dimension varying fastest) and references to storage elsewhere.
#include "platform/core/variant.h"

#include <cstring>
#include <limits>

#include "platform/core/variant_internal.h"

namespace platform {

using namespace detail;

namespace detail {

// Size in bytes of one packed element, or 0 for a kind that has no packed form. ValidElementType
// and Variant::ByRef use the zero as their test for "not a plain scalar".
size_t RawSize(TVarType type) {
  switch (type) {
    case varShortInt:
    case varByte:
      return 1;
    case varSmallint:
    case varWord:
    case varBoolean:  // -1 / 0 in 16 bits
      return 2;
    case varInteger:
    case varLongWord:
    case varSingle:
    case varError:
      return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64:
      return 8;
    default:
      return 0;
  }
}

// Copies with memcpy, so `where` needs no particular alignment. The type must be one that RawSize
// knows, or nothing is copied and the payload stays zero.
Variant LoadRaw(TVarType type, const void* where) {
  if (type == varBoolean) {
    int16_t b;
    std::memcpy(&b, where, sizeof b);
    return Variant(b != 0);
  }
  // Zeroed first because kinds narrower than 8 bytes fill only part of it.
  uint64_t bits = 0;
  std::memcpy(&bits, where, RawSize(type));
  return VariantAccess::Make(type, bits);
}

// Converts before touching `where`, so a value that cannot be converted or is out of range throws
// and leaves the old contents alone. Serves packed array elements and typed references alike.
void StoreRaw(TVarType type, void* where, const Variant& value) {
  Variant converted = VarAsType(value, type);
  if (type == varBoolean) {
    // True sets all 16 bits, while LoadRaw takes any nonzero word as true.
    int16_t b = VariantAccess::P(converted).b ? -1 : 0;
    std::memcpy(where, &b, sizeof b);
    return;
  }
  std::memcpy(where, &VariantAccess::P(converted), RawSize(type));
}

// Product of the dimension counts, so one empty dimension makes it 0.
size_t ArrayBlock::Count() const {
  size_t n = 1;
  const ArrayBound* b = Bounds();
  for (int i = 0; i < dims; ++i) n *= static_cast<size_t>(b[i].count);
  return n;
}

// Copies the shape and the elements but not the lock count or the leaked flag, because those
// concern pointers into the old storage.
std::unique_ptr<ArrayBlock> ArrayBlock::Clone() const {
  auto copy = std::make_unique<ArrayBlock>();
  copy->element_type = element_type;
  copy->dims = dims;
  copy->element_size = element_size;
  // The separate bounds table has to exist before Bounds() is written through on the next line.
  if (dims > 4) copy->more_bounds = std::make_unique<ArrayBound[]>(static_cast<size_t>(dims));
  std::memcpy(copy->Bounds(), Bounds(), sizeof(ArrayBound) * static_cast<size_t>(dims));
  copy->vars = vars;
  copy->raw = raw;
  return copy;
}

}  // namespace detail

namespace {

[[noreturn]] void RaiseCreateError() { throw EVariantArrayCreateError("Error creating variant or safe array"); }
[[noreturn]] void RaiseNotAnArray() { throw EVariantNotAnArrayError("Variant is not an array"); }

// The four kinds named here have no packed form: their elements are kept as whole Variants in
// `vars`, while the others are packed in `raw`.
bool ValidElementType(TVarType t) { return RawSize(t) != 0 || t == varVariant || t == varOleStr || t == varDispatch || t == varUnknown; }

// The Variant a value stands for, following references to Variants.
const Variant& Target(const Variant& v) {
  const Variant* cur = &v;
  // Stops at the first Variant that is not a reference to another Variant. A typed reference such
  // as varByRef | varInteger is returned as it stands.
  while (VariantAccess::Type(*cur) == (varByRef | varVariant))
    cur = static_cast<const Variant*>(VariantAccess::P(*cur).ref);
  return *cur;
}

Variant& Target(Variant& v) { return const_cast<Variant&>(Target(static_cast<const Variant&>(v))); }

const ArrayBlock* ArrayOf(const Variant& v) {
  const Variant& t = Target(v);
  // The array bit must be set and the reference bit clear, since only then does the payload hold a
  // block pointer.
  if ((VariantAccess::Type(t) & (varArray | varByRef)) != varArray) RaiseNotAnArray();
  return static_cast<const ArrayBlock*>(VariantAccess::P(t).block);
}

// The array of `v` for writing: shared blocks are copied first.
ArrayBlock* UniqueArrayOf(Variant& v) {
  Variant& t = Target(v);
  if ((VariantAccess::Type(t) & (varArray | varByRef)) != varArray) RaiseNotAnArray();
  auto* block = static_cast<ArrayBlock*>(VariantAccess::P(t).block);
  // A count of 1 means `v` is the sole holder and may write in place. With more holders, writing
  // here would change their arrays too.
  if (block->refs.load(std::memory_order_acquire) != 1) {
    ArrayBlock* copy = block->Clone().release();
    // Our reference is dropped only after cloning, so the block stays alive while it is copied.
    // The other holders may have let go meanwhile, in which case this was the last reference and
    // the block is freed here.
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
    VariantAccess::P(t).block = copy;
    block = copy;
  }
  return block;
}

// Position of an element, counted in elements rather than bytes. For bounds 0..2 and 1..4 the
// counts are 3 and 4, so indices (2, 3) give 2 * 1 + (3 - 1) * 3 = 8.
size_t Offset(const ArrayBlock& a, std::span<const int> indices) {
  if (static_cast<int>(indices.size()) != a.dims) RaiseBadIndex();
  const ArrayBound* b = a.Bounds();
  size_t offset = 0, stride = 1;
  for (int d = 0; d < a.dims; ++d) {
    // Taken in 64 bits because a large index minus a negative low bound can exceed int. An empty
    // dimension rejects every index.
    int64_t i = static_cast<int64_t>(indices[static_cast<size_t>(d)]) - b[d].low;
    if (i < 0 || i >= b[d].count) RaiseBadIndex();
    offset += static_cast<size_t>(i) * stride;
    stride *= static_cast<size_t>(b[d].count);
  }
  return offset;
}

// The value as an element of `a` stores it (references are followed).
Variant AsElement(const ArrayBlock& a, const Variant& value) {
  // Without following references, the array would store a pointer to storage that may not live as
  // long as it does.
  if (a.element_type == varVariant) return VarDeref(value);
  return VarAsType(value, a.element_type);
}

Variant ReadElement(const ArrayBlock& a, size_t offset) {
  if (!a.HoldsVariants()) return LoadRaw(a.element_type, a.raw.data() + offset * a.element_size);
  const Variant& e = a.vars[offset];
  // Unwritten string and interface elements read as "" and nil.
  if (a.element_type != varVariant && e.VarType() == varEmpty) return VarAsType(e, a.element_type);
  return e;
}

}  // namespace

// ---- Creation and shape ------------------------------------------------------------------

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType element_type) {
  return VarArrayCreate(std::span<const int>(bounds.begin(), bounds.size()), element_type);
}

// `bounds` holds low/high pairs, one per dimension: {0, 2, 1, 4} makes a 3 by 4 array of 12
// elements. Packed elements start as zero and Variant elements as varEmpty.
Variant VarArrayCreate(std::span<const int> bounds, TVarType element_type) {
  if (bounds.empty() || bounds.size() % 2 != 0 || bounds.size() > 2 * kMaxArrayDims) RaiseCreateError();
  if (!ValidElementType(element_type)) RaiseCreateError();
  // Held by a unique_ptr until Adopt takes it over, so an error raised on the way frees the block.
  auto block = std::make_unique<ArrayBlock>();
  block->element_type = element_type;
  block->dims = static_cast<int>(bounds.size() / 2);
  block->element_size = (element_type == varOleStr || element_type == varDispatch || element_type == varUnknown)
                            ? 0
                            : RawSize(element_type);
  if (block->dims > 4) block->more_bounds = std::make_unique<ArrayBound[]>(static_cast<size_t>(block->dims));
  uint64_t total = 1;
  for (int d = 0; d < block->dims; ++d) {
    int64_t low = bounds[2 * static_cast<size_t>(d)], high = bounds[2 * static_cast<size_t>(d) + 1];
    // A high bound one below the low one, as in {0, -1}, gives a count of 0 and a valid empty
    // array. Anything lower is an error.
    int64_t count = high - low + 1;
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) RaiseCreateError();
    total *= static_cast<uint64_t>(count);
    // Checked after each factor: the running total is at most 2^31 and the next count is below
    // 2^31, so the 64-bit product cannot wrap.
    if (total > (uint64_t{1} << 31)) RaiseCreateError();
    block->Bounds()[d] = {static_cast<int32_t>(low), static_cast<int32_t>(count)};
  }
  if (block->HoldsVariants())
    block->vars.resize(total);
  else
    block->raw.resize(total * block->element_size);
  return VariantAccess::Adopt(varArray | element_type, block.release());
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

Variant VarArrayOf(std::span<const Variant> values) {
  // An empty list yields the bounds {0, -1} and so an empty array.
  Variant a = VarArrayCreate({0, static_cast<int>(values.size()) - 1}, varVariant);
  // The array was created just above and has no other holder, so its block is written directly
  // instead of through UniqueArrayOf.
  auto* block = static_cast<ArrayBlock*>(VariantAccess::P(a).block);
  for (size_t i = 0; i < values.size(); ++i) block->vars[i] = VarDeref(values[i]);
  return a;
}

bool VarIsArray(const Variant& v) { return (VariantAccess::Type(Target(v)) & (varArray | varByRef)) == varArray; }

int VarArrayDimCount(const Variant& a) { return VarIsArray(a) ? ArrayOf(a)->dims : 0; }

// Dimensions are numbered from 1 here, while the bounds table starts at 0.
int VarArrayLowBound(const Variant& a, int dim) {
  const ArrayBlock* block = ArrayOf(a);
  if (dim < 1 || dim > block->dims) RaiseBadIndex();
  return block->Bounds()[dim - 1].low;
}

int VarArrayHighBound(const Variant& a, int dim) {
  const ArrayBlock* block = ArrayOf(a);
  if (dim < 1 || dim > block->dims) RaiseBadIndex();
  const ArrayBound& b = block->Bounds()[dim - 1];
  // For an empty dimension this is the low bound minus 1, the same value VarArrayCreate was given.
  return static_cast<int>(static_cast<int64_t>(b.low) + b.count - 1);
}

// Changes the high bound of the last dimension only. Cutting 0..2 by 1..4 down to a high bound of
// 2 leaves 3 * 2 = 6 elements, the first 6 of the old 12.
void VarArrayRedim(Variant& a, int high_bound) {
  // Tested before UniqueArrayOf, because a clone does not carry the lock count and the lock would
  // go unnoticed.
  if (ArrayOf(a)->locks > 0) throw EVariantArrayLockedError("Variant or safe array is locked");
  ArrayBlock* block = UniqueArrayOf(a);
  ArrayBound& last = block->Bounds()[block->dims - 1];
  int64_t count = static_cast<int64_t>(high_bound) - last.low + 1;
  if (count < 0) RaiseCreateError();
  uint64_t others = 1;
  for (int d = 0; d < block->dims - 1; ++d) others *= static_cast<uint64_t>(block->Bounds()[d].count);
  uint64_t total = others * static_cast<uint64_t>(count);
  if (total > (uint64_t{1} << 31)) RaiseCreateError();
  // The last dimension varies slowest, so the elements kept stay in place.
  if (block->HoldsVariants())
    block->vars.resize(total);
  else
    block->raw.resize(total * block->element_size);
  // Updated after the resize, so the bounds still match the storage if the allocation throws.
  last.count = static_cast<int32_t>(count);
}

// ---- Elements --------------------------------------------------------------------------------

Variant VarArrayGet(const Variant& a, std::initializer_list<int> indices) {
  return VarArrayGet(a, std::span<const int>(indices.begin(), indices.size()));
}

Variant VarArrayGet(const Variant& a, std::span<const int> indices) {
  const ArrayBlock* block = ArrayOf(a);
  return ReadElement(*block, Offset(*block, indices));
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int> indices) {
  VarArrayPut(a, value, std::span<const int>(indices.begin(), indices.size()));
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const int> indices) {
  const ArrayBlock* shared = ArrayOf(a);
  size_t offset = Offset(*shared, indices);
  // Convert (and copy) before the array is made unique: the value may be
  // the array itself, which must go in as it was.
  Variant element = AsElement(*shared, value);
  // From here on `shared` may be gone or belong to other holders. The offset stays valid because a
  // clone has the same bounds.
  ArrayBlock* block = UniqueArrayOf(a);
  if (block->HoldsVariants())
    block->vars[offset] = std::move(element);
  else
    StoreRaw(block->element_type, block->raw.data() + offset * block->element_size, element);
}

Variant* VarArrayElementPtr(Variant& a, std::initializer_list<int> indices) {
  return VarArrayElementPtr(a, std::span<const int>(indices.begin(), indices.size()));
}

Variant* VarArrayElementPtr(Variant& a, std::span<const int> indices) {
  // Only arrays of varVariant qualify, since a bare Variant pointer lets the caller store any kind
  // of value.
  if (ArrayOf(a)->element_type != varVariant) RaiseVariantInvalidOp();
  ArrayBlock* block = UniqueArrayOf(a);
  size_t offset = Offset(*block, indices);
  // Records that a pointer into this block is out. A later VarArrayRedim can move the elements and
  // leave such a pointer dangling.
  block->leaked = true;
  return &block->vars[offset];
}

Variant VarArrayElementRef(Variant& a, std::initializer_list<int> indices) {
  return VarArrayElementRef(a, std::span<const int>(indices.begin(), indices.size()));
}

Variant VarArrayElementRef(Variant& a, std::span<const int> indices) {
  ArrayBlock* block = UniqueArrayOf(a);
  size_t offset = Offset(*block, indices);
  block->leaked = true;
  // Elements kept as Variants give a reference to a Variant, packed ones a typed reference
  // straight into the raw bytes.
  if (block->HoldsVariants()) return Variant::ByRef(&block->vars[offset]);
  return Variant::ByRef(block->element_type, block->raw.data() + offset * block->element_size);
}

// Makes the array unique first, so writes through the returned pointer do not reach other holders.
// Locks nest, and each needs its own VarArrayUnlock before the array can be resized.
void* VarArrayLock(Variant& a) {
  ArrayBlock* block = UniqueArrayOf(a);
  ++block->locks;
  return block->Data();
}

void VarArrayUnlock(Variant& a) {
  // UniqueArrayOf must not be used here: if the array has been shared since it was locked, it
  // would switch to a clone without the lock count and the real block would stay locked.
  ArrayBlock* block = const_cast<ArrayBlock*>(ArrayOf(a));
  PLATFORM_ASSERT(block->locks > 0);
  --block->locks;
}

// ---- Byte arrays -------------------------------------------------------------------------------

Variant VarArrayFromBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > (size_t{1} << 31)) RaiseCreateError();
  Variant a = VarArrayCreate({0, static_cast<int>(bytes.size()) - 1}, varByte);
  auto* block = static_cast<ArrayBlock*>(VariantAccess::P(a).block);
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(block->raw.data(), bytes.data(), bytes.size());
  return a;
}

// Returns a view into the block without copying, valid only while the block lives and is not
// resized. VarArrayToBytes makes an independent copy.
std::span<const uint8_t> VarArrayBytes(const Variant& a) {
  const Variant& t = Target(a);
  if (VariantAccess::Type(t) != (varArray | varByte)) RaiseCastError(VariantAccess::Type(t), varArray | varByte);
  const auto* block = static_cast<const ArrayBlock*>(VariantAccess::P(t).block);
  return {block->raw.data(), block->raw.size()};
}

std::vector<uint8_t> VarArrayToBytes(const Variant& a) {
  std::span<const uint8_t> bytes = VarArrayBytes(a);
  return {bytes.begin(), bytes.end()};
}

// ---- References --------------------------------------------------------------------------------

Variant Variant::ByRef(Variant* target) { return ByRef(varVariant, target); }
Variant Variant::ByRef(int32_t* target) { return ByRef(varInteger, target); }
Variant Variant::ByRef(int64_t* target) { return ByRef(varInt64, target); }
Variant Variant::ByRef(double* target) { return ByRef(varDouble, target); }
Variant Variant::ByRef(Currency* target) { return ByRef(varCurrency, target); }
Variant Variant::ByRef(String* target) { return ByRef(varUString, target); }

// Stores just the address, so the target must outlive the reference. Null is refused, as are kinds
// that VarRefAssign could not write, such as interfaces.
Variant Variant::ByRef(TVarType type, void* target) {
  if (target == nullptr ||
      (RawSize(type) == 0 && type != varVariant && type != varOleStr && type != varUString && type != varString))
    RaiseVariantInvalidOp();
  Variant v;
  v.type_ = varByRef | type;
  v.p_.ref = target;
  return v;
}

// The result is copied out on return, because DerefFast may hand back a reference to `tmp`.
Variant VarDeref(const Variant& v) {
  Variant tmp;
  return DerefFast(v, tmp);
}

// Writes through `ref`, which can be const because only its target changes. The value is converted
// to the target's kind, so assigning 2.5 to an Int32 target stores 2.
void VarRefAssign(const Variant& ref, const Variant& value) {
  TVarType type = ref.VarType();
  if (!(type & varByRef)) RaiseVariantInvalidOp();
  type &= ~varByRef;
  void* where = VariantAccess::P(ref).ref;
  Variant tmp;
  const Variant& v = DerefFast(value, tmp);
  switch (type) {
    // If the target is itself a reference, the write is passed along to the end of the chain, so
    // the inner reference is kept instead of overwritten.
    case varVariant: {
      auto* target = static_cast<Variant*>(where);
      if (target->VarType() & varByRef)
        VarRefAssign(*target, v);
      else
        *target = v;
      return;
    }
    case varOleStr:
    case varUString:
      *static_cast<String*>(where) = ToUString(v, type);
      return;
    case varString:
      *static_cast<AnsiString*>(where) = ToAnsi(v, type);
      return;
    default:
      StoreRaw(type, where, v);
  }
}

}  // namespace platform
