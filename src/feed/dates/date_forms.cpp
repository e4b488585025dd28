/*
 * Turns two tables of written date patterns into arrays of ready DateForm values while the program
 * is being built. CompileForms passes each row through CompileDatePattern, AllValid looks at the
 * results, and static assertions stop the build on a bad pattern or a changed row count. At run
 * time the two public functions only hand out views of the finished arrays. Row order is part of
 * the data, as it is the order of trial: 3/4/2024 fits both A81, day first, and A109, month first,
 * and A81 comes earlier.
 */
#include "feed/dates/date_forms.hpp"

#include <array>
#include <cstddef>

namespace {

// One table row before compilation. The label is copied into the DateForm as it is, while the text
// reaches it only as the pattern compiled from it.
struct Notation {
  // Views a string literal, whose storage lasts as long as the program, so the copy kept in the
  // DateForm stays valid. In both tables the number in the label is the row's position counted
  // from 1, so A3 sits at index 2. No assertion compares the two, so a row put in the middle means
  // relabelling those after it.
  std::string_view label;
  // Fields stand in braces; what is outside them, such as the T in A3 or the GMT in A50, is
  // written out literally, spaces and commas included. That is why A39 and A40, which differ by
  // one space after the comma, are separate rows.
  std::string_view text;
};

// A3 is the RFC 3339 date-time, A7 and A8 the RFC 1123 forms, A1 and A2 those
// of RFC 822 and A6 that of RFC 850; they stay near the front because most
// feeds use them.
constexpr Notation kGeneral[] = {
    {"A1", "{dd} {MMM} {yy} {H}:{mm} {zone}"},
    {"A2", "{dd} {MMM} {yy} {H}:{mm} {±hhmm}"},
    {"A3", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}{Z/±hh:mm}"},
    {"A4", "{EEE} {MMM} {_d} {H}:{mm}:{ss} {zone} {yyyy}"},
    {"A5", "{EEE} {MMM} {dd} {H}:{mm}:{ss} {±hhmm} {yyyy}"},
    {"A6", "{EEEE}, {dd}-{MMM}-{yy} {H}:{mm}:{ss} {zone}"},
    {"A7", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A8", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"A9", "{EEE} {MMM} {_d} {H}:{mm}:{ss} {yyyy}"},
    {"A10", "{EEE}, {MMMM} {d} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    // "-700" is the offset -07:00 without its leading zero, read as such.
    {"A11", "{EEE}, {MMM} {d} {yyyy} {H}:{mm}:{ss} {-700}"},
    {"A12", "{EEE}, {MMM} {d} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A13", "{EEE} {MMM} {d} {H}:{mm} {yyyy}"},
    {"A14", "{EEE} {MMM} {dd}, {yyyy} {h}:{mm} {am}"},
    {"A15", "{EEE} {MMM} {dd} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A16", "{EEE} {MMM} {dd} {yyyy} {H}:{mm}:{ss} GMT{±hhmm} ({zone})"},
    {"A17", "{EEEE}, {MMMM} {d}, {yyyy} {hh}:{mm} {AM}"},
    {"A18", "{EEEE}, {MMMM} {d}, {yyyy}"},
    {"A19", "{EEEE}, {MMMM} {dd}, {yyyy}"},
    {"A20", "{EEEE}, {d} {MMMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A21", "{EEEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A22", "{EEEE}, {dd} {MMMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A23", "{EEEE}, {dd} {MMMM} {yyyy} {H}:{mm}:{ss}"},
    {"A24", "{EEE}, {d} {MMMM} {yyyy}, {H}:{mm} {±hhmm}"},
    {"A25", "{EEE}, {d} {MMMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A26", "{EEE}, {d} {MMMM} {yyyy}"},
    {"A27", "{EEE}, {d} {MMM} {yyyy} {h}:{mm}:{ss} {AM} {±hhmm}"},
    {"A28", "{EEE}, {d} {MMM} {yyyy} {H}:{m}:{s} {±hhmm} GMT"},
    {"A29", "{EEE}, {d}, {MMM} {yyyy} {H}:{m}"},
    {"A30", "{EEE}, {d} {MMM} {yyyy}, {H}:{mm} {±hhmm}"},
    {"A31", "{EEE}, {d} {MMM} {yyyy} {H}:{mm} {±hhmm}"},
    {"A32", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss} UT"},
    {"A33", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm} {zone}"},
    {"A34", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss}{±hhmm}"},
    {"A35", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss}{±hh:mm}"},
    {"A36", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A37", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss}"},
    {"A38", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}"},
    {"A39", "{EEE},{d} {MMM} {yyyy}"},
    {"A40", "{EEE}, {d} {MMM} {yyyy}"},
    {"A41", "{EEE}, {d} {MMM} {yy} {H}:{mm}:{ss} {±hhmm}"},
    {"A42", "{EEE}, {yyyy}-{MM}-{dd} {H}:{mm}"},
    {"A43", "{EEE}, {dd} {MMMM} {yyyy}"},
    {"A44", "{EEE}, {dd} {MMM} {yyyy} {H} {±hhmm}"},
    {"A45", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm} {±hhmm}"},
    {"A46", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} Z"},
    {"A47", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} UT"},
    {"A48", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {zone}{±hh:mm}"},
    {"A49", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {zone} {±hhmm}"},
    {"A50", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} GMT{±hhmm}"},
    {"A51", "{EEE},{dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A52", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A53", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hh:mm}"},
    {"A54", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} -{±hhmm}"},
    {"A55", "{EEE} {dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A56", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hh}"},
    {"A57", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} 00"},
    {"A58", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss}"},
    {"A59", "{EEE}, {dd} {MMM} {yyyy} {H}:{m}:{s} Z"},
    {"A60", "{EEE}, {dd} {MMM} {yyyy}"},
    {"A61", "{MMMM} {d}, {yyyy} {h}:{mm} {AM}"},
    {"A62", "{MMMM} {d}, {yyyy}, {h}:{mm} {p.m.}"},
    {"A63", "{MMMM} {d}, {yyyy} {H}:{mm}:{ss}"},
    {"A64", "{MMMM} {d}, {yyyy} {hh}:{mm} {AM}"},
    {"A65", "{MMMM} {d}, {yyyy}"},
    {"A66", "{MMMM} {dd}, {yyyy} {H}:{mm}"},
    {"A67", "{MMMM} {dd}, {yyyy} {hh}:{mm} {AM}"},
    {"A68", "{MMMM} {dd}, {yyyy}"},
    {"A69", "{MMM} {d}, {yyyy} {h}:{mm}:{ss} {AM}"},
    {"A70", "{MMM} {d}, {yyyy}"},
    {"A71", "{MMM} {dd} {yyyy} {hh}:{mm}:{ss}{AM}"},
    {"A72", "{MMM} {dd}, {yyyy}"},
    {"A73", "6/{M}/{d} {H}:{mm}"},
    {"A74", "6-{M}-{d} {H}:{mm}"},
    {"A75", "{d} {MMMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A76", "{d} {MMMM} {yyyy}"},
    {"A77", "{d} {MMM} {yyyy} {H}:{mm}:{ss} Z"},
    {"A78", "{d} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A79", "{d} {MMM} {yyyy}"},
    {"A80", "{d}.{M}.{yyyy} {H}:{mm}:{ss}"},
    {"A81", "{d}/{M}/{yyyy}"},
    {"A82", "{d}-{M}-{yyyy}"},
    {"A83", "{yyyy} {MMMM} {dd}"},
    {"A84", "{yyyy}-{M}-{d}T{H}:{mm}:{ss}Z"},
    {"A85", "{yyyy}-{M}-{d} {H}:{mm}:{ss}"},
    {"A86", "{yyyy}-{M}-{d}"},
    {"A87", "{yyyy}-{M}-{dd}T{H}:{mm}:{ss}Z"},
    {"A88", "{yyyy}-{MM}-{dd}T{H}:{mm}Z"},
    {"A89", "{yyyy}-{MM}-{dd}T{H}:{mm}{±hh:mm}"},
    {"A90", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}Z"},
    {"A91", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}{±hh:mm:ss}"},
    {"A92", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}:{±hhmm}"},
    {"A93", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}{±hhmm}"},
    {"A94", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}{±hh:mm}"},
    {"A95", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss} {±hhmm}"},
    {"A96", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}:00"},
    {"A97", "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}"},
    {"A98", "{yyyy}-{MM}-{dd} at {H}:{mm}:{ss}"},
    {"A99", "{yyyy}-{MM}-{dd} {H}:{mm}:{ss}Z"},
    {"A100", "{yyyy}-{MM}-{dd} {H}:{mm}:{ss}{±hhmm}"},
    {"A101", "{yyyy}-{MM}-{dd} {H}:{mm}:{ss}{±hh:mm}"},
    {"A102", "{yyyy}-{MM}-{dd} {H}:{mm}:{ss} {±hhmm}"},
    {"A103", "{yyyy}-{MM}-{dd} {H}:{mm}"},
    {"A104", "{yyyy}-{MM}-{dd} 00:00:00{.f} {H}:{mm}:{ss}{.f} {±hhmm}"},
    {"A105", "{yyyy}/{MM}/{dd}"},
    {"A106", "{yyyy}-{MM}-{dd}"},
    {"A107", "{H}:{mm} {dd}.{MM}.{yyyy} {±hhmm}"},
    {"A108", "{M}/{d}/{yyyy} {h}:{mm}:{ss} {AM}"},
    {"A109", "{M}/{d}/{yyyy}"},
    {"A110", "{yy}/{M}/{d} {H}:{mm}"},
    {"A111", "{yy}-{M}-{d} {H}:{mm}"},
    {"A112", "{dd} {EEEE}, {MMM} {yyyy} {H}:{mm}"},
    {"A113", "{dd} {MMM} {yyyy} {H}:{mm}:{ss} UT"},
    {"A114", "{dd} {MMM} {yyyy} {H}:{mm}:{ss} {±hhmm}"},
    {"A115", "{dd} {MMM} {yyyy} {H}:{mm}:{ss}"},
    {"A116", "{dd} {MMM} {yyyy}"},
    {"A117", "{dd}.{MM}.{yyyy} {H}:{mm}:{ss}"},
    {"A118", "{dd}/{MM}/{yyyy} {H}:{mm}:{ss}"},
    {"A119", "{dd}.{MM}.{yyyy} {H}:{mm}"},
    {"A120", "{dd}/{MM}/{yyyy} - {H}:{mm}"},
    {"A121", "{dd}.{MM}.{yyyy} {±hhmm}"},
    {"A122", "{dd}/{MM}/{yyyy}"},
    {"A123", "{dd}-{MM}-{yyyy}"},
    {"A124", "{MM}/{dd}/{yyyy} {h}:{mm} {AM}"},
    {"A125", "{MM}/{dd}/{yyyy} - {H}:{mm}"},
    {"A126", "{MM}/{dd}/{yyyy}"},
    {"A127", "{MM}-{dd}-{yyyy}"},
};

// Each row here ends in {zone}, but that field alone does not place a row in this table: A1, A6
// and A8 end in it too and are tried with the general forms. Day and month order depends on the
// rest of the row. 03/04/2024 10:15 EST has the shape of B43, day first, so 3 April; with seconds,
// 03/04/2024 10:15:00 EST, it has the shape of B45, month first, so 4 March. Adding or dropping
// seconds in one of these rows can therefore change which date a text stands for.
constexpr Notation kNamedZone[] = {
    {"B1", "{EEE}, {MMMM} {dd}, {yyyy}, {H}:{mm}:{ss} {zone}"},
    {"B2", "{EEE}, {MMMM} {dd}, {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B3", "{EEE}, {MMM} {d}, {yyyy} {H}:{mm} {zone}"},
    {"B4", "{EEE}, {MMM} {d} {yyyy} {H}:{mm} {zone}"},
    {"B5", "{EEE}, {MMM} {d}, {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B6", "{EEE} {MMM} {d} {H}:{mm}:{ss} {yyyy} {zone}"},
    {"B7", "{EEE}, {MMM} {dd},{yyyy} {H}:{mm}:{ss} {zone}"},
    {"B8", "{EEEE}, {MMMM} {d}, {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B9", "{EEEE}, {d} {MMMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B10", "{EEEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B11", "{EEEE}, {dd} {MMMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B12", "{EEE}, {d} {MMMM} {yyyy} {H}:{mm} {zone}"},
    {"B13", "{EEE}, {d} {MMMM} {yyyy}, {H}:{mm}:{ss} {zone}"},
    {"B14", "{EEE}, {d} {MMMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B15", "{EEE}, {d} {MMM} {yyyy} {H}:{m}:{s} {zone}"},
    {"B16", "{EEE}, {d} {MMM} {yyyy} {H}:{mm} {zone}"},
    {"B17", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss}{zone}"},
    {"B18", "{EEE}, {d} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B19", "{EEE} {d} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B20", "mon,{d} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B21", "{EEE}, {d} {MMM} {H}:{mm}:{ss} {zone}"},
    {"B22", "{EEE}, {d} {MMM} {yy} {H}:{mm}:{ss} {zone}"},
    {"B23", "{EEE},{dd} {MMMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B24", "{EEE}, {dd} {MMM} {yyyy} {h}:{mm}:{ss} {AM} {zone}"},
    {"B25", "{EEE},{dd} {MMM} {yyyy} {H}:{mm} {zone}"},
    {"B26", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm} {zone}"},
    {"B27", "{EEE}, {dd} {MMM} {yyyy}, {H}:{mm}:{ss} {zone}"},
    {"B28", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss}{zone}"},
    {"B29", "{EEE}, {dd} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B30", "{EEE} , {dd} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B31", "{EEE}, {dd} {MMM} {yy} {H}:{mm}:{ss} {zone}"},
    {"B32", "{MMMM} {d}, {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B33", "{MMMM} {dd}, {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B34", "{MMM} {d}, {yyyy} {h}:{mm}:{ss} {AM} {zone}"},
    {"B35", "{MMM} {d}, {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B36", "{d} {MMMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B37", "{d} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B38", "{yyyy}-{MM}-{dd} {H}:{mm}:{ss} {zone}"},
    {"B39", "{M}/{d}/{yyyy} {h}:{mm}:{ss} {AM} {zone}"},
    {"B40", "{M}/{d}/{yyyy} {H}:{mm}:{ss} {zone}"},
    {"B41", "{dd} {MMM} {yyyy} {H}:{mm} {zone}"},
    {"B42", "{dd} {MMM} {yyyy} {H}:{mm}:{ss} {zone}"},
    {"B43", "{dd}/{MM}/{yyyy} {H}:{mm} {zone}"},
    {"B44", "{dd}-{MM}-{yyyy} {H}:{mm}:{ss} {zone}"},
    {"B45", "{MM}/{dd}/{yyyy} {H}:{mm}:{ss} {zone}"},
};

// Taking the table by reference to an array keeps its length in the type, so N is deduced and the
// result has exactly one form for each row, in the same order.
template <std::size_t N>
constexpr std::array<DateForm, N> CompileForms(const Notation (&notations)[N]) {
  // The braces give every element a value before the loop assigns it, so the constant evaluation
  // never touches an uninitialised object.
  std::array<DateForm, N> forms{};
  for (std::size_t i = 0; i < N; ++i) {
    // A pattern that fails to compile is stored like the others, with its valid flag unset;
    // nothing is reported at this point, and the assertions on the finished arrays catch it.
    forms[i] = DateForm{notations[i].label, CompileDatePattern(notations[i].text)};
  }
  return forms;
}

// Gives one answer for the whole array, so a failed assertion does not say which row is at fault;
// the rows edited last are the place to look. An empty array would pass, which the row count
// checked beside it rules out.
template <std::size_t N> constexpr bool AllValid(const std::array<DateForm, N> &forms) {
  for (const DateForm &form : forms) {
    if (!form.pattern.valid) {
      return false;
    }
  }
  return true;
}

// Being constexpr, the array is computed during the build and placed in static storage. No pattern
// is compiled at startup, and code that runs during static initialisation elsewhere can already
// use the forms. The size comes from the table itself, so it follows when a row is added.
constexpr std::array<DateForm, std::size(kGeneral)> kGeneralForms = CompileForms(kGeneral);
constexpr std::array<DateForm, std::size(kNamedZone)> kNamedZoneForms = CompileForms(kNamedZone);

// The count is written out by hand so that a row lost or added by accident stops the build. Adding
// A128 makes the size 128 and fails here until the number is raised; the range named in the header
// has to change with it. Two rows that trade places pass unnoticed, although the order of trial
// changes.
static_assert(kGeneralForms.size() == 127 && AllValid(kGeneralForms));
static_assert(kNamedZoneForms.size() == 45 && AllValid(kNamedZoneForms));

} // namespace

// The span points into the static array, so it stays valid for the whole run and callers may keep
// it. Index 0 is A1 and index 126 is A127.
std::span<const DateForm> GeneralDateForms() { return kGeneralForms; }

// Also a view of static, constant data, so calls cost nothing to repeat and need no locking
// between threads. Index 0 is B1 and index 44 is B45.
std::span<const DateForm> NamedZoneDateForms() { return kNamedZoneForms; }
