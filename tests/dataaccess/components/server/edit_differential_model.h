// The model of the editing differential test: the kinds of its random
// table's columns, the generator of tables and values, and how a value's
// SQL literal is put into a field.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/datetime.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/two_sessions.h"

namespace editdiff {

// A schema whose name needs quotes, one per test (`own_schema` is the
// test's own), so tests running side by side keep to their own tables.
inline std::string QuotedSchemaOf(const std::string& own_schema) { return "\"Edit Schema " + own_schema + "\""; }

using unitest::U;

enum Kind {
  kInt, kText, kVarchar, kBytea, kNumeric, kBool, kDate, kFloat, kTimestamp, kTimestampTz, kBigNumeric,
  // Drawn from level 3 on: values the record holds less exactly than the
  // server, or only as the bounds of its range.
  kTime, kTimestampUs, kTimestampTzUs,
  // From level 4 on: a server large object.
  kLargeObject
};

struct Column {
  std::string name;  // as written in SQL (quoted when it needs quotes)
  std::string field;  // the dataset's field name
  Kind kind;
};

struct Table {
  std::string schema;  // as written in SQL
  std::string name;
  std::string key;  // "primary", "unique", "partial", "expression", "none"
  std::vector<Column> columns;  // columns[0] is k, distinct and never null
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // `wide`, when given, turns some columns into the kinds the first runs
  // lacked (time stamps, long numerics, more text and bytes); without it a
  // seed makes its old table.
  // `server`, when given, turns some into the kinds of level 3, and
  // `objects` some into large objects.
  Table MakeTable(const std::string& own_schema, Generator* wide = nullptr, Generator* server = nullptr,
                  Generator* objects = nullptr) {
    Table t;
    t.schema = Chance(30) ? QuotedSchemaOf(own_schema) : own_schema;
    t.name = Chance(50) ? "\"Mixed T\"" : "et";
    static const char* const kKeys[] = {"primary", "unique", "partial", "expression", "none"};
    t.key = kKeys[Pick(5)];
    const bool quoted_key = Chance(40);
    t.columns.push_back({quoted_key ? "\"Id\"" : "k", quoted_key ? "Id" : "k", kInt});
    const std::string key_field = t.columns[0].field;
    // Names that collide with generated parameter names of the key.
    std::vector<std::pair<std::string, std::string>> names = {
        {"old_" + Lower(key_field), "old_" + Lower(key_field)},
        {"\"Old_" + key_field + "\"", "Old_" + key_field},
        {"\"V Text\"", "V Text"},
        {"p_1_" + Lower(key_field), "p_1_" + Lower(key_field)},
        {"\"Mixed\"", "Mixed"},
        {"c1", "c1"}, {"c2", "c2"}, {"c3", "c3"}};
    std::shuffle(names.begin(), names.end(), rng_);
    const int count = 2 + Pick(5);
    for (int i = 0; i < count; ++i)
      t.columns.push_back({names[static_cast<size_t>(i)].first, names[static_cast<size_t>(i)].second,
                           static_cast<Kind>(Pick(8))});
    if (wide != nullptr) {
      static const Kind kWide[] = {kText, kBytea, kVarchar, kTimestamp, kTimestampTz, kBigNumeric};
      for (size_t c = 1; c < t.columns.size(); ++c)
        if (wide->Chance(45)) t.columns[c].kind = kWide[wide->Pick(6)];
    }
    if (server != nullptr) {
      static const Kind kServer[] = {kTime, kTimestampUs, kTimestampTzUs, kFloat, kDate};
      for (size_t c = 1; c < t.columns.size(); ++c)
        if (server->Chance(40)) t.columns[c].kind = kServer[server->Pick(5)];
    }
    if (objects != nullptr)
      for (size_t c = 1; c < t.columns.size(); ++c)
        if (objects->Chance(10)) t.columns[c].kind = kLargeObject;
    return t;
  }

  // A literal of `kind`, or NULL. `wide`, when given, draws the values the
  // first runs lacked: empty text and bytes, text past 8 and 64 KB, time
  // stamps far from today with fractions of a second, numerics of many
  // digits.
  std::string Value(Kind kind, Generator* wide = nullptr) {
    if (wide != nullptr) {
      if (kind >= kTimestamp || wide->Chance(25)) return wide->WideValue(kind);
    }
    if (Chance(20)) return "NULL";
    switch (kind) {
      case kInt: return std::to_string(Pick(2000) - 1000);
      case kText:
      case kVarchar: {
        static const char* const kPieces[] = {"a", "B", "'", "\\", "\"", "$1", ":old_k", "ѓ", " ", "%", "x;y"};
        std::string s;
        const int n = 1 + Pick(kind == kVarchar ? 3 : 6);
        for (int i = 0; i < n; ++i) s += kPieces[Pick(11)];
        std::string quoted = "'";
        for (char ch : s) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        return quoted + "'";
      }
      case kBytea: {
        std::string hex = "'\\x";
        const int n = 1 + Pick(6);
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < n; ++i) {
          const int b = 0x20 + Pick(0x5f);
          hex += kDigits[b >> 4];
          hex += kDigits[b & 15];
        }
        return hex + "'";
      }
      case kNumeric: return std::to_string(Pick(100000) - 50000) + "." + std::to_string(10 + Pick(90));
      case kBool: return Chance(50) ? "true" : "false";
      case kDate: return "'20" + std::to_string(10 + Pick(20)) + "-0" + std::to_string(1 + Pick(9)) + "-1" +
                         std::to_string(Pick(10)) + "'";
      case kFloat:
        if (special_floats_ && Chance(20)) {
          static const char* const kSpecial[] = {"'NaN'", "'Infinity'", "'-Infinity'"};
          return kSpecial[Pick(3)];
        }
        return std::to_string(Pick(1000)) + ".5";
      case kTime: {
        // (A time field holds a time of day: the day's end only the
        // server writes.)
        char text[32];
        std::snprintf(text, sizeof text, "'%02d:%02d:%02d.%03d'", Pick(24), Pick(60), Pick(60), Pick(1000));
        return text;
      }
      case kLargeObject: {
        std::string hex;
        static const char kDigits[] = "0123456789abcdef";
        for (int i = Pick(8); i > 0; --i) {
          const int b = 0x20 + Pick(0x5f);
          hex += kDigits[b >> 4];
          hex += kDigits[b & 15];
        }
        return "lo_from_bytea(0, '\\x" + hex + "')";
      }
      case kTimestampUs:
      case kTimestampTzUs: {
        // (What a field holds: milliseconds; months without a change of
        // the clock.)
        char text[48];
        std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d.%03d'", 1950 + Pick(100),
                      Chance(50) ? 1 + Pick(2) : 6 + Pick(2), 1 + Pick(28), Pick(24), Pick(60), Pick(60), Pick(1000));
        return text;
      }
      default: break;  // the wide kinds are drawn above
    }
    return "NULL";
  }

  std::string WideValue(Kind kind) {
    if (Chance(15)) return "NULL";
    switch (kind) {
      case kText: {
        static const int kSizes[] = {0, 0, 1, 8191, 8193, 65535, 65537, 70000};
        const int n = kSizes[Pick(8)];
        std::string s(static_cast<size_t>(n), 'a');
        for (int i = 0; i < n; i += 97) s[static_cast<size_t>(i)] = static_cast<char>('b' + Pick(20));
        return "'" + s + "'";
      }
      case kVarchar: return Chance(50) ? "''" : "' '";
      case kBytea: {
        if (Chance(60)) return "'\\x'";
        std::string hex = "'\\x";
        const int n = 8190 + Pick(60000);
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < n; ++i) {
          hex += kDigits[Pick(16)];
          hex += kDigits[Pick(16)];
        }
        return hex + "'";
      }
      case kTimestamp:
      case kTimestampTz: {
        static const int kYears[] = {1066, 1850, 1899, 1900, 1969, 2024, 2100, 2150};
        static const char* const kFractions[] = {"", ".5", ".123", ".001", ".999", ".25"};
        char text[64];
        std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d%s'", kYears[Pick(8)], 1 + Pick(12),
                      1 + Pick(28), Pick(24), Pick(60), Pick(60), kFractions[Pick(6)]);
        return text;
      }
      case kBigNumeric: {
        std::string digits = Chance(30) ? "-" : "";
        const int whole = 1 + Pick(26);
        digits += std::to_string(1 + Pick(9));
        for (int i = 1; i < whole; ++i) digits += std::to_string(Pick(10));
        digits += ".";
        for (int i = 0; i < 12; ++i) digits += std::to_string(Pick(10));
        return digits;
      }
      default: return Value(kind);
    }
  }

  // A value of `kind` only the server writes (the user's fields cannot
  // hold it): microseconds, zones, the day's end, infinities, far dates,
  // NaN and the infinities of floats, a negative zero.
  std::string ServerValue(Kind kind) {
    if (Chance(10)) return "NULL";
    char text[64];
    // (Months without a change of the clock: a local time names one moment.)
    const auto stamp = [&](const char* zone) {
      std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d.%06d%s'", 1950 + Pick(110),
                    Chance(50) ? 1 + Pick(2) : 6 + Pick(2), 1 + Pick(28), Pick(24), Pick(60), Pick(60),
                    Pick(1000000), zone);
      return std::string(text);
    };
    switch (kind) {
      case kTime: {
        static const char* const kTimes[] = {"'24:00:00'", "'23:59:59.999999'", "'00:00:00'"};
        if (Chance(50)) return kTimes[Pick(3)];
        std::snprintf(text, sizeof text, "'%02d:%02d:%02d.%06d'", Pick(24), Pick(60), Pick(60), Pick(1000000));
        return text;
      }
      case kDate: {
        static const char* const kDates[] = {"'infinity'", "'-infinity'", "'0001-01-01 BC'", "'5874897-12-31'",
                                             "'2024-02-29'"};
        return kDates[Pick(5)];
      }
      case kTimestampUs:
      case kTimestamp:
        if (Chance(30)) return Chance(50) ? "'infinity'" : "'-infinity'";
        return stamp("");
      case kTimestampTzUs:
      case kTimestampTz: {
        if (Chance(30)) return Chance(50) ? "'infinity'" : "'-infinity'";
        static const char* const kZones[] = {"+00", "+05:30", "-03", "+14"};
        return stamp(kZones[Pick(4)]);
      }
      case kFloat: {
        static const char* const kFloats[] = {"'NaN'", "'Infinity'", "'-Infinity'", "'-0'", "0.1", "1"};
        return kFloats[Pick(6)];
      }
      default: return Value(kind);
    }
  }

  void SetSpecialFloats(bool value) { special_floats_ = value; }

  std::mt19937& Rng() { return rng_; }

 private:
  static std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }
  std::mt19937 rng_;
  bool special_floats_ = false;
};

inline const char* TypeOf(Kind kind) {
  switch (kind) {
    case kInt: return "int";
    case kText: return "text";
    case kVarchar: return "varchar(20)";
    case kBytea: return "bytea";
    case kNumeric: return "numeric(10,2)";
    case kBool: return "bool";
    case kDate: return "date";
    case kFloat: return "float8";
    case kTimestamp: return "timestamp(3)";
    case kTimestampTz: return "timestamptz(3)";
    case kBigNumeric: return "numeric(38,12)";
    case kTime: return "time";
    case kTimestampUs: return "timestamp(6)";
    case kTimestampTzUs: return "timestamptz(6)";
    case kLargeObject: return "oid";
  }
  return "int";
}

// Puts the SQL literal `literal` of `kind` into `field` as a user would.
inline void SetField(platform::TField* field, Kind kind, const std::string& literal) {
  if (literal == "NULL") {
    field->Clear();
    return;
  }
  if (kind == kLargeObject) {
    // lo_from_bytea(0, '\x..'): the object's content, printable bytes.
    const size_t start = literal.find("\\x") + 2;
    std::string content;
    for (size_t i = start; i + 1 < literal.size() && literal[i] != '\''; i += 2)
      content += static_cast<char>(std::stoi(literal.substr(i, 2), nullptr, 16));
    field->SetAsString(U(content));
    return;
  }
  std::string inner = literal;
  if (inner.front() == '\'') {
    inner = inner.substr(1, inner.size() - 2);
    std::string unquoted;
    for (size_t i = 0; i < inner.size(); ++i) {
      unquoted += inner[i];
      if (inner[i] == '\'') ++i;
    }
    inner = unquoted;
  }
  switch (kind) {
    case kBytea: {
      platform::TBytes bytes;
      for (size_t i = 2; i + 1 < inner.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(inner.substr(i, 2), nullptr, 16)));
      field->SetAsBytes(bytes);
      return;
    }
    case kBool: field->SetAsBoolean(inner == "true"); return;
    case kDate:
      field->SetAsDateTime(platform::EncodeDate(static_cast<uint16_t>(std::stoi(inner.substr(0, 4))),
                                                static_cast<uint16_t>(std::stoi(inner.substr(5, 2))),
                                                static_cast<uint16_t>(std::stoi(inner.substr(8, 2)))));
      return;
    case kInt: field->SetAsInteger(std::stoi(inner)); return;
    case kNumeric:
    case kFloat: field->SetAsFloat(std::stod(inner)); return;
    case kTime: {
      const auto num = [&](size_t at, size_t n) { return std::stoi(inner.substr(at, n)); };
      const int ms = inner.size() > 8 ? static_cast<int>(std::lround(std::stod("0" + inner.substr(8)) * 1000)) : 0;
      field->SetAsDateTime(platform::EncodeTime(num(0, 2), num(3, 2), num(6, 2), ms));
      return;
    }
    case kTimestamp:
    case kTimestampTz:
    case kTimestampUs:
    case kTimestampTzUs: {
      const auto num = [&](size_t at, size_t n) { return std::stoi(inner.substr(at, n)); };
      const int ms = inner.size() > 19 ? static_cast<int>(std::lround(std::stod("0" + inner.substr(19)) * 1000)) : 0;
      field->SetAsDateTime(platform::EncodeDateTime(num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2),
                                                    num(17, 2), ms));
      return;
    }
    case kBigNumeric: field->SetAsString(U(inner)); return;
    default: field->SetAsString(U(inner)); return;
  }
}

}  // namespace editdiff
