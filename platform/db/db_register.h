// The dataset framework's classes for reading stored definitions, and the
// field class the framework makes for each field type.
#pragma once

#include "platform/classes/object.h"
#include "platform/db/db_consts.h"

namespace platform {

// Registers the field classes, TDataSource, TParam and TFieldDef with the
// class registry.
void RegisterDbClasses();

// The class of the default field of a field type; nullptr for types
// without one (ftUnknown, ftCursor, ftADT, ftArray, ftReference,
// ftDataSet, ftInterface, ftIDispatch, ftOraInterval, ftConnection,
// ftParams, ftStream, ftTimeStampOffset, ftObject).
[[nodiscard]] TClass DefaultFieldClass(TFieldType type);

}  // namespace platform
