// The text of a date-and-time field of a form: a wall-clock date and time as
// the display locale writes them (locale_format.h), and what a user types in
// such a field read back exactly as typed.
//
//   setDisplayLocale("en_US");
//   formatDateTimeField("2027-01-06T13:00");   // "1/6/2027, 1:00 PM"
//   readDateTimeField("1/13/2027 9:30 am");    // "2027-01-13T09:30"
//   setDisplayLocale("de_DE");
//   formatDateTimeField("2027-01-06T13:00");   // "6.1.2027, 13:00"
//   readDateTimeField("13.1.2027, 9:30");      // "2027-01-13T09:30"
//   readDateTimeField("01132027");              // nothing: no such date in any form
//
// Wall-clock text is "YYYY-MM-DDTHH:mm", 24-hour, in no zone: the caller
// reads it in the zone it means. A typed text reads when the whole of it is
// the locale's numeric date followed by its hour and minute (or its hour
// alone), with the comma between them optional and the case of AM/PM free, or
// when it is written YYYY-MM-DD HH:mm (a "T" in place of the blank too). A
// date that does not exist (13/1/2027 in en_US, 31.2.2027) is not moved to
// another day: it does not read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace elvane::screens {

// The locale's form of a wall-clock text; the text itself when it is not one.
std::string formatDateTimeField(std::string_view wallClock);

// The wall-clock text of what was typed, or nothing when it does not read.
std::optional<std::string> readDateTimeField(std::string_view typed);

}  // namespace elvane::screens
