// Applies arbitrary text as the local filter of a small record store with a
// field of every common kind and walks the records it lets through. A text
// that does not parse, and a value a field cannot compare with, must end in
// an exception of the platform family.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/core/ustring.h"
#include "tests/dataaccess/common/test_store.h"

using namespace dataaccess;
using platform::String;
using platform::Variant;

namespace {

class People : public test::TestStore {
 public:
  People()
      : TestStore({{u"ID", dcInt32},
                   {u"NAME", dcString, 20},
                   {u"PRICE", dcFloat},
                   {u"BORN", dcDate},
                   {u"NOTE", dcWideString, 20},
                   {u"FLAG", dcBoolean},
                   {u"FULL NAME", dcString, 20},
                   {u"NULL", dcInt32}}) {}

  void Fill() {
    const Variant null = Variant::Null();
    const auto date = [](int y, int m, int d) { return Variant::FromDate(platform::EncodeDate(y, m, d)); };
    test::AppendValues(*this, {1, String(u"Ana"), 1.5, date(1990, 2, 1), String(u"x'y"), true, String(u"Ana P"), 7});
    test::AppendValues(*this, {2, String(u"Boris"), 2.0, date(2001, 6, 15), null, false, String(u"B I"), null});
    test::AppendValues(*this, {3, null, null, null, String(u"zz"), null, null, 3});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  People store;
  store.Open();
  store.Fill();
  try {
    store.SetFilterText(platform::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size)));
    store.FilterUpdated();
    (void)test::Column(store, 1);
  } catch (const platform::Exception&) {
    // A clear error is the answer to a filter that cannot be applied.
  }
  return 0;
}
