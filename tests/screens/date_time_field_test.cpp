#include "client/screens/date_time_field.h"

#include <gtest/gtest.h>

#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

struct FieldCase {
  const char* locale;
  const char* typed;
  const char* read;  // the wall clock it reads as, or nullptr when it does not read
};

// Blanks are plain ones, as a user types them, where the locale writes no-break ones.
TEST(DateTimeFieldTest, WritesTheLocalesDateAndTime) {
  const struct {
    const char* locale;
    const char* shown;
  } cases[] = {
      {"en_US", "1/6/2027, 1:00 PM"},
      {"de_DE", "6.1.2027, 13:00"},
      {"en_GB", "06/01/2027, 13:00"},
      {"en_US_POSIX", "1/6/2027, 1:00 PM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    setDisplayLocale(c.locale);
    EXPECT_EQ(formatDateTimeField("2027-01-06T13:00"), c.shown);
    // What is shown reads back as the same wall clock.
    EXPECT_EQ(readDateTimeField(formatDateTimeField("2027-01-06T13:00")).value_or("(none)"), "2027-01-06T13:00");
  }
  EXPECT_EQ(formatDateTimeField("not a time"), "not a time");
  setDisplayLocale("");
}

TEST(DateTimeFieldTest, ReadsWhatIsTypedAsTyped) {
  const FieldCase cases[] = {
      {"en_US", "1/13/2027, 9:30 AM", "2027-01-13T09:30"},
      {"en_US", "1/13/2027 9:30 am", "2027-01-13T09:30"},
      {"en_US", "  1/13/2027,   9:30 PM ", "2027-01-13T21:30"},
      {"en_US", "1/13/2027, 9 pm", "2027-01-13T21:00"},
      {"en_US", "01/06/27, 12:00 AM", "2027-01-06T00:00"},
      {"en_US", "2027-01-13 09:30", "2027-01-13T09:30"},
      {"en_US", "2027-01-13T09:30", "2027-01-13T09:30"},
      {"en_US", "01132027", nullptr},
      {"en_US", "13/1/2027, 9:30 AM", nullptr},  // no thirteenth month
      {"en_US", "2/30/2027, 9:30 AM", nullptr},
      {"en_US", "1/13/2027", nullptr},           // a time is part of it
      {"en_US", "1/13/2027, 9:30 AM tomorrow", nullptr},
      {"en_US", "", nullptr},
      {"de_DE", "13.1.2027, 09:30", "2027-01-13T09:30"},
      {"de_DE", "13.01.2027 9:30", "2027-01-13T09:30"},
      {"de_DE", "6.1.2027, 13:00", "2027-01-06T13:00"},
      {"de_DE", "1/13/2027, 9:30 AM", nullptr},  // the American form is not the German one
      {"de_DE", "31.2.2027, 10:00", nullptr},
      {"de_DE", "01132027", nullptr},
      {"en_US_POSIX", "1/13/2027, 9:30 AM", "2027-01-13T09:30"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.typed);
    setDisplayLocale(c.locale);
    std::optional<std::string> read = readDateTimeField(c.typed);
    if (c.read == nullptr) {
      EXPECT_FALSE(read) << *read;
    } else {
      EXPECT_EQ(read.value_or("(none)"), c.read);
    }
  }
  setDisplayLocale("");
}

}  // namespace
}  // namespace elvane::screens
