// Accessors of an export filter's published option fields, for the class
// descriptions (stored form definitions read and write them by name).
#pragma once

#include "platform/classes/class_describer.h"

// Declares GetX and SetX for the public field X of the enclosing class.
#define QVX_FILTER_OPTION(type, field)                    \
  [[nodiscard]] const type& Get##field() const { return field; } \
  void Set##field(const type& value) { field = value; }
