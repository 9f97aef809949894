#include "layout/layout_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The two layouts' letter rows as a typist reads them off the keycaps; an oracle
// written independently of kLetterKeyPairs's declaration.
constexpr std::u16string_view kLatinKeys = u"qwertyuiopasdfghjkl;'zxcvbnm,./";
constexpr std::u16string_view kHebrewKeys = u"/'קראטוןםפשדגכעיחלךף,זסבהנמצתץ.";

constexpr char16_t kGuard = 0xFFFF;

// Converts through a buffer one unit larger than required, so that a write past the
// terminator's slot is seen as a changed guard.
std::u16string Convert(std::u16string_view input) {
  std::vector<char16_t> output(input.size() + 2, kGuard);
  ConvertLayoutText(input.data(), input.size(), output.data());
  EXPECT_EQ(output[input.size()], 0) << "terminator missing";
  EXPECT_EQ(output[input.size() + 1], kGuard) << "wrote past the terminator";
  return std::u16string(output.data(), input.size());
}

bool IsHebrewLetterOracle(char16_t unit) { return unit >= 0x05D0 && unit <= 0x05EA; }

TEST(LayoutMap, HoldsTheKeyRowsInOrder) {
  ASSERT_EQ(kLatinKeys.size(), kLetterKeyCount);
  ASSERT_EQ(kHebrewKeys.size(), kLetterKeyCount);
  for (std::size_t i = 0; i < kLetterKeyCount; ++i) {
    EXPECT_EQ(kLetterKeyPairs[i].latin, kLatinKeys[i]) << "index " << i;
    EXPECT_EQ(kLetterKeyPairs[i].hebrew, kHebrewKeys[i]) << "index " << i;
  }
}

TEST(LayoutMap, HebrewColumnHoldsEveryLetterOnce) {
  for (char16_t letter = 0x05D0; letter <= 0x05EA; ++letter) {
    int count = 0;
    for (const LayoutPair& pair : kLetterKeyPairs) count += pair.hebrew == letter;
    EXPECT_EQ(count, 1) << std::hex << static_cast<int>(letter);
  }
}

struct Example {
  const char* name;
  std::u16string_view input;
  std::u16string_view expected;
};

// A case shows as its name (in test lists and in ctest's names), not as raw bytes.
void PrintTo(const Example& example, std::ostream* out) { *out << example.name; }

class WorkedExample : public testing::TestWithParam<Example> {};

TEST_P(WorkedExample, Converts) { EXPECT_EQ(Convert(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    LayoutMap, WorkedExample,
    testing::Values(
        Example{"LatinWord", u"akuo", u"שלום"}, Example{"Capitals", u"AKUO", u"שלום"},
        Example{"MixedCase", u"Akuo", u"שלום"}, Example{"HebrewWord", u"יקךךם", u"hello"},
        Example{"OneHebrewLetterDecides", u"hello ש", u"hello a"},
        Example{"CapitalsStayInHebrewDirection", u"ABC ש", u"ABC a"},
        Example{"DigitsAndSymbolsPass", u"a1 b2!", u"ש1 נ2!"},
        Example{"PunctuationKeys", u"qw';,./", u"/',ףתץ."},
        Example{"FullStopStaysBesideHebrew", u"ש.", u"a."},
        Example{"NothingConvertedTwice", u"',", u",ת"},
        Example{"HebrewLetterAtTheLastPosition", u"q;/',.Wש", u"q;/',.Wa"},
        Example{"HebrewPunctuationStaysBesideLetters",
                u"\u05E9\u05C1\u05BE\u05D0\u05F3\u05D1\u05F4", u"a\u05C1\u05BEt\u05F3c\u05F4"},
        Example{"HebrewMarksDoNotDecide", u"a\u05BCb\u05BEc\u05F3d\u05F4",
                u"ש\u05BCנ\u05BEב\u05F3ג\u05F4"},
        Example{"PresentationFormsAreNotLetters", u"\uFB2Ea", u"\uFB2Eש"},
        Example{"FinalFormsFollowTheKeys", u"klk", u"לךל"},
        Example{"KafFormsConvertToTheirKeys", u"כך", u"fl"},
        Example{"CapitalsOutsideAtoZStay", u"\u00C0\u0130\u212Ak", u"\u00C0\u0130\u212Aל"},
        Example{"NoEntryAnywhere", u"123 -=[]\\!?() \u0416\u4E2D", u"123 -=[]\\!?() \u0416\u4E2D"},
        Example{"SurrogatePairsPass", u"a\U0001F600b\U00010000", u"ש\U0001F600נ\U00010000"},
        Example{"LoneSurrogatesPass", u"\xD800q\xDFFF", u"\xD800/\xDFFF"}),
    [](const testing::TestParamInfo<Example>& example) { return example.param.name; });

TEST(ConvertLayoutText, EmptyTextGivesOnlyTheTerminator) {
  char16_t output[2] = {kGuard, kGuard};
  ConvertLayoutText(nullptr, 0, output);
  EXPECT_EQ(output[0], 0);
  EXPECT_EQ(output[1], kGuard);
}

TEST(ConvertLayoutText, ConvertingTwiceDoesNotLeadBack) {
  const std::u16string once = Convert(u"qw");
  EXPECT_EQ(once, u"/'");
  const std::u16string twice = Convert(once);
  EXPECT_EQ(twice, u".,");
  const std::u16string thrice = Convert(twice);
  EXPECT_EQ(thrice, u"ץת");
  EXPECT_EQ(Convert(thrice), u".,");
}

TEST(ConvertLayoutText, CapitalsComeBackLowerCase) {
  EXPECT_EQ(Convert(Convert(u"HELLO Dear")), u"hello dear");
}

TEST(ContainsHebrewLetter, FindsOnlyTheTwentySevenLetters) {
  EXPECT_FALSE(ContainsHebrewLetter(nullptr, 0));
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    const char16_t unit = static_cast<char16_t>(value);
    ASSERT_EQ(ContainsHebrewLetter(&unit, 1), IsHebrewLetterOracle(unit)) << std::hex << value;
  }
  const std::u16string_view text = u"abc ת";
  EXPECT_TRUE(ContainsHebrewLetter(text.data(), text.size()));
  EXPECT_FALSE(ContainsHebrewLetter(text.data(), text.size() - 1));
}

// Every code unit, converted in each direction, against what the key rows mean.
TEST(ConvertLayoutText, ExhaustiveLatinToHebrew) {
  std::u16string input;
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    if (!IsHebrewLetterOracle(static_cast<char16_t>(value))) input += static_cast<char16_t>(value);
  }
  const std::u16string output = Convert(input);
  ASSERT_EQ(output.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char16_t unit = input[i];
    const char16_t lowered = (unit >= u'A' && unit <= u'Z') ? unit + 0x20 : unit;
    const std::size_t key = kLatinKeys.find(lowered);
    const char16_t expected = key == std::u16string_view::npos ? unit : kHebrewKeys[key];
    ASSERT_EQ(output[i], expected) << "input " << std::hex << static_cast<int>(unit);
    if (unit != 0) {
      ASSERT_NE(output[i], 0);
    }
  }
}

TEST(ConvertLayoutText, ExhaustiveHebrewToLatin) {
  std::u16string input;
  for (unsigned value = 0; value <= 0xFFFF; ++value) input += static_cast<char16_t>(value);
  const std::u16string output = Convert(input);
  ASSERT_EQ(output.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char16_t unit = input[i];
    char16_t expected = unit;
    if (IsHebrewLetterOracle(unit)) expected = kLatinKeys[kHebrewKeys.find(unit)];
    ASSERT_EQ(output[i], expected) << "input " << std::hex << static_cast<int>(unit);
    if (unit != 0) {
      ASSERT_NE(output[i], 0);
    }
  }
}

}  // namespace
