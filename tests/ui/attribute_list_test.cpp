/*
 * Runs scripted set and append steps on an AttributeList and compares the whole list, written out
 * by listed(), with the expected text. Each case starts from an empty list, so the result shows
 * order, values and dropped names together. A last part looks up single names with find().
 */
#include "client/ui/attribute_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace elvane::ui {
namespace {

std::string listed(const AttributeList& attrs) {
  std::string out;
  for (auto [name, value] : attrs) out += std::string(name) + "=" + std::string(value) + ";";
  return out;
}

// Values change size in place, words join a value with one blank, and the
// first place of a name is kept.
TEST(AttributeListTest, SetsReplacesAndAppendsInPlace) {
  const std::string longValue(70000, 'v');  // longer than a short string and than 16 bits
  struct Step {
    char op;  // 's' set, 'a' append
    std::string name, value;
  };
  // Names of 255 characters are kept and those of 256 dropped. Strings holding a NUL are built
  // with an explicit length, as a plain literal would be cut there: title=a, NUL, "b; and id=c;
  // make 16.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
  } cases[] = {
      {"set twice keeps the first place and the last value",
       {{'s', "type", "text"}, {'s', "id", "a"}, {'s', "type", "password"}},
       "type=password;id=a;"},
      {"a value grows and shrinks",
       {{'s', "title", "x"}, {'s', "alt", "y"}, {'s', "title", longValue}, {'s', "title", ""}},
       "title=;alt=y;"},
      {"words join with one blank", {{'a', "class", "row"}, {'a', "class", "busy"}}, "class=row busy;"},
      {"a word on an empty value needs no blank", {{'s', "class", ""}, {'a', "class", "row"}}, "class=row;"},
      {"a value with a NUL and quotes stays whole",
       {{'s', "title", std::string("a\0\"b", 4)}, {'s', "id", "c"}},
       std::string("title=a\0\"b;id=c;", 16)},
      {"an overlong or empty name is not kept",
       {{'s', std::string(256, 'n'), "x"}, {'s', "", "y"}, {'s', std::string(255, 'm'), "z"}},
       std::string(255, 'm') + "=z;"},
  };
  for (const Case& c : cases) {
    AttributeList attrs;
    for (const Step& step : c.steps) {
      if (step.op == 's') {
        attrs.set(step.name, step.value);
      } else {
        attrs.append(step.name, step.value);
      }
    }
    EXPECT_EQ(listed(attrs), c.expected) << c.name;
  }
  AttributeList attrs;
  attrs.set("alt", "y");
  attrs.set("title", longValue);
  EXPECT_EQ(attrs.find("title"), std::string_view(longValue));
  EXPECT_EQ(attrs.find("alt"), "y");
  // A name must match in full: "al" is only the beginning of the stored "alt".
  EXPECT_FALSE(attrs.find("al").has_value());
}

}  // namespace
}  // namespace elvane::ui
