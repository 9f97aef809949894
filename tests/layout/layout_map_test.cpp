/*
 * Checks the conversion of text between the Latin and Hebrew keyboard layouts, first by worked
 * examples and then by sweeps over all 65,536 code units. The direction is a property of the whole
 * text: one Hebrew letter anywhere turns it to Hebrew-to-Latin, so each test chooses its input
 * with that in mind. Convert runs the function under test and checks its terminator and bounds.
 * The sweeps compare its result with expectations built from the two key rows below, not from the
 * table under test, so a wrong table entry cannot confirm itself.
 */
#include "layout/layout_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The two layouts' letter rows as a typist reads them off the keycaps; an oracle
// written independently of kLetterKeyPairs's declaration.
constexpr std::u16string_view kLatinKeys = u"qwertyuiopasdfghjkl;'zxcvbnm,./";
// Index i is the same key as in kLatinKeys: index 0 is q on one layout and / on the other. No unit
// occurs twice in a row, so a find in either row gives the one key. The units ' / , . stand in
// both rows at different places, which is why their meaning depends on the direction.
constexpr std::u16string_view kHebrewKeys = u"/'קראטוןםפשדגכעיחלךף,זסבהנמצתץ.";

// Differs from the terminator's 0, so a slot that was never written and a slot written by mistake
// both show.
constexpr char16_t kGuard = 0xFFFF;

// Converts through a buffer one unit larger than required, so that a write past the
// terminator's slot is seen as a changed guard.
std::u16string Convert(std::u16string_view input) {
  // For a text of four units this makes six slots: 0 to 3 for the text, 4 for the terminator and 5
  // for the guard.
  std::vector<char16_t> output(input.size() + 2, kGuard);
  ConvertLayoutText(input.data(), input.size(), output.data());
  EXPECT_EQ(output[input.size()], 0) << "terminator missing";
  EXPECT_EQ(output[input.size() + 1], kGuard) << "wrote past the terminator";
  // The length comes from the input and not from the first zero, because the sweeps pass texts
  // that hold U+0000 themselves.
  return std::u16string(output.data(), input.size());
}

// The 27 units from alef to tav, the five final forms among them. Points, Hebrew punctuation and
// presentation forms lie outside and do not decide the direction.
bool IsHebrewLetterOracle(char16_t unit) { return unit >= 0x05D0 && unit <= 0x05EA; }

// The sizes are asserted before the loop because it indexes both rows up to kLetterKeyCount; with
// a shorter row it would read past the end.
TEST(LayoutMap, HoldsTheKeyRowsInOrder) {
  ASSERT_EQ(kLatinKeys.size(), kLetterKeyCount);
  ASSERT_EQ(kHebrewKeys.size(), kLetterKeyCount);
  for (std::size_t i = 0; i < kLetterKeyCount; ++i) {
    EXPECT_EQ(kLetterKeyPairs[i].latin, kLatinKeys[i]) << "index " << i;
    EXPECT_EQ(kLetterKeyPairs[i].hebrew, kHebrewKeys[i]) << "index " << i;
  }
}

// The Hebrew-to-Latin direction needs exactly one key for each letter. The 27 letters leave four
// of the 31 keys, and those hold ' / , and . on the Hebrew layout.
TEST(LayoutMap, HebrewColumnHoldsEveryLetterOnce) {
  for (char16_t letter = 0x05D0; letter <= 0x05EA; ++letter) {
    int count = 0;
    for (const LayoutPair& pair : kLetterKeyPairs) count += pair.hebrew == letter;
    EXPECT_EQ(count, 1) << std::hex << static_cast<int>(letter);
  }
}

// The views do not own their text. The tables below fill them from string literals, which last for
// the whole run; a view of a temporary string would dangle by the time the test runs.
struct Example {
  const char* name;
  std::u16string_view input;
  std::u16string_view expected;
};

// A case shows as its name (in test lists and in ctest's names), not as raw bytes.
void PrintTo(const Example& example, std::ostream* out) { *out << example.name; }

class WorkedExample : public testing::TestWithParam<Example> {};

TEST_P(WorkedExample, Converts) { EXPECT_EQ(Convert(GetParam().input), GetParam().expected); }

// The name of each example becomes part of a test name, so it must be unique in its table and hold
// only letters and digits. In "Akuo" the capital counts as its lower-case key, giving שלום, while
// in "ABC ש" the one Hebrew letter turns the direction and the capitals stay.
INSTANTIATE_TEST_SUITE_P(
    LayoutMap, WorkedExample,
    testing::Values(
        Example{"LatinWord", u"akuo", u"שלום"}, Example{"Capitals", u"AKUO", u"שלום"},
        Example{"MixedCase", u"Akuo", u"שלום"}, Example{"HebrewWord", u"יקךךם", u"hello"},
        Example{"OneHebrewLetterDecides", u"hello ש", u"hello a"},
        Example{"CapitalsStayInHebrewDirection", u"ABC ש", u"ABC a"},
        Example{"DigitsAndSymbolsPass", u"a1 b2!", u"ש1 נ2!"},
        Example{"PunctuationKeys", u"qw';,./", u"/',ףתץ."},
        Example{"FullStopAfterAHebrewLetterIsItsKey", u"ש.", u"a/"},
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

// ' / , . in the Hebrew-to-Latin direction: the keys w q ' / in a word typed on the
// Hebrew layout, punctuation of English elsewhere.
class TypedOnTheHebrewLayout : public testing::TestWithParam<Example> {};

TEST_P(TypedOnTheHebrewLayout, Converts) {
  EXPECT_EQ(Convert(GetParam().input), GetParam().expected);
}

// In "'ישא" the apostrophe shares its word with Hebrew letters and becomes w, giving "what". In
// "Hi, יקךךם" the comma belongs to the word "Hi,", which has no Hebrew letter, and stays. In "ב3,
// .5ש" the comma has a digit on one side only, so it is no separator of a number and becomes an
// apostrophe.
INSTANTIATE_TEST_SUITE_P(
    LayoutMap, TypedOnTheHebrewLayout,
    testing::Values(
        Example{"ApostropheFirst", u"'ישא", u"what"}, Example{"ApostropheLast", u"ים'", u"how"},
        Example{"CommaInside", u"גםמ,א", u"don't"},
        Example{"AnAddress", u"'''ץעםםעךקץבםצ", u"www.google.com"},
        Example{"SolidusForQ", u"/וןא", u"quit"}, Example{"CapitalsDoNotCount", u"Dםמ,א", u"Don't"},
        Example{"CapitalI", u"I,צ", u"I'm"},
        Example{"InASentence", u"this is 'ישא", u"this is what"},
        Example{"EnglishPartKeepsItsComma", u"Hi, יקךךם", u"Hi, hello"},
        Example{"HebrewSentence", u"שלום, עולם.", u"akuo' guko/"},
        Example{"LowerCaseLatinInTheRun", u"hello,ש. a'ש", u"hello,a. a'a"},
        Example{"LoneApostropheBetweenSpaces", u"ש ' ש", u"a ' a"},
        Example{"PunctuationAloneBesideAWord", u"., ש /'", u"., a /'"},
        Example{"TheTextsEnds", u".ש.", u"/a/"},
        Example{"DecimalPointBetweenDigits", u"ב-3.5", u"c-3.5"},
        Example{"ThousandsSeparatorBesideAWord", u"1,000 ש", u"1,000 a"},
        Example{"SeparatorsBetweenDigitsInAWord", u"ב1,000.5", u"c1,000.5"},
        Example{"DigitOnOneSideOnly", u"ב3, .5ש", u"c3' /5a"},
        Example{"ApostropheAndSolidusBetweenDigits", u"ב1'2/3", u"c1w2q3"},
        Example{"WordSpacesEndTheRun", u"'ש\u00A0'ש\u200B'ש\u200E'ש\u200F'ש\u3000'ש\tx'ש\nx'",
                u"wa\u00A0wa\u200Bwa\u200Ewa\u200Fwa\u3000wa\tx'a\nx'"},
        Example{"JoinersDoNotEndTheRun", u"'\u200Cש \u200D.ש", u"w\u200Ca \u200D/a"},
        Example{"HebrewMarksAreNoLetters", u"\u05BE' ש", u"\u05BE' a"},
        Example{"NothingHebrewIsLatinToHebrew", u"'''", u",,,"}),
    [](const testing::TestParamInfo<Example>& example) { return example.param.name; });

// Calls the function directly, since a null input with length 0 is the case in question. The
// terminator must still be written, and nothing after it.
TEST(ConvertLayoutText, EmptyTextGivesOnlyTheTerminator) {
  char16_t output[2] = {kGuard, kGuard};
  ConvertLayoutText(nullptr, 0, output);
  EXPECT_EQ(output[0], 0);
  EXPECT_EQ(output[1], kGuard);
}

// The direction is chosen afresh on each call. "/'" and ".," hold no Hebrew letter, so each is
// read as Latin again and moves one step further along the keys. Only "ץת" turns the direction,
// and from there the text alternates between two forms.
TEST(ConvertLayoutText, ConvertingTwiceDoesNotLeadBack) {
  const std::u16string once = Convert(u"qw");
  EXPECT_EQ(once, u"/'");
  const std::u16string twice = Convert(once);
  EXPECT_EQ(twice, u".,");
  const std::u16string thrice = Convert(twice);
  EXPECT_EQ(thrice, u"ץת");
  EXPECT_EQ(Convert(thrice), u".,");
}

// The Hebrew text has no case, so the capitals are lost on the first conversion: HELLO becomes
// יקךךם, which comes back as hello.
TEST(ConvertLayoutText, CapitalsComeBackLowerCase) {
  EXPECT_EQ(Convert(Convert(u"HELLO Dear")), u"hello dear");
}

// The second list holds the near misses: the zero-width joiner and non-joiner, the byte order mark
// and the Mongolian vowel separator are invisible or were once taken for spaces, yet must not end
// a word.
TEST(IsWordSpace, TellsWhitespaceAndTheMarksBetweenWords) {
  for (const char16_t space : {u' ', u'\t', u'\n', u'\r', u'\v', u'\f', u'\u0085', u'\u00A0',
                               u'\u1680', u'\u2000', u'\u200A', u'\u200B', u'\u200E', u'\u200F',
                               u'\u2028', u'\u2029', u'\u202F', u'\u205F', u'\u3000'})
    EXPECT_TRUE(IsWordSpace(space)) << "U+" << std::hex << static_cast<int>(space);
  for (const char16_t other :
       {u'a', u',', u'.', u';', u'\u05EA', u'\u200C', u'\u200D', u'\uFEFF', u'\u180E', u'\u0000'})
    EXPECT_FALSE(IsWordSpace(other)) << "U+" << std::hex << static_cast<int>(other);
}

TEST(ContainsHebrewLetter, FindsOnlyTheTwentySevenLetters) {
  EXPECT_FALSE(ContainsHebrewLetter(nullptr, 0));
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    const char16_t unit = static_cast<char16_t>(value);
    // An assertion and not an expectation, so that a wrong range stops at its first unit and does
    // not print thousands of failures.
    ASSERT_EQ(ContainsHebrewLetter(&unit, 1), IsHebrewLetterOracle(unit)) << std::hex << value;
  }
  const std::u16string_view text = u"abc ת";
  EXPECT_TRUE(ContainsHebrewLetter(text.data(), text.size()));
  // The only Hebrew letter is the last unit, so a length one shorter must hide it. This catches a
  // search that reads past the length it was given.
  EXPECT_FALSE(ContainsHebrewLetter(text.data(), text.size() - 1));
}

// Every code unit, converted in each direction, against what the key rows mean.
TEST(ConvertLayoutText, ExhaustiveLatinToHebrew) {
  // Leaves out the 27 letters, since a single one would turn the direction of the whole text. The
  // other 65,509 units go through in one call.
  std::u16string input;
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    if (!IsHebrewLetterOracle(static_cast<char16_t>(value))) input += static_cast<char16_t>(value);
  }
  const std::u16string output = Convert(input);
  ASSERT_EQ(output.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char16_t unit = input[i];
    // Only A to Z are lowered, by adding 0x20. Capitals with accents and the Kelvin sign have no
    // key and must come through unchanged.
    const char16_t lowered = (unit >= u'A' && unit <= u'Z') ? unit + 0x20 : unit;
    const std::size_t key = kLatinKeys.find(lowered);
    const char16_t expected = key == std::u16string_view::npos ? unit : kHebrewKeys[key];
    ASSERT_EQ(output[i], expected) << "input " << std::hex << static_cast<int>(unit);
    // U+0000 passes through as itself. Any other unit that became 0 would end the text early for a
    // reader that stops at the terminator.
    if (unit != 0) {
      ASSERT_NE(output[i], 0);
    }
  }
}

// The Hebrew-to-Latin direction as its rule reads, for a text that holds a Hebrew letter:
// each Hebrew letter becomes its key; ' / , . become theirs only in a word (the run
// between word spaces or the text's ends) with a Hebrew letter and no a-z, unless it is a
// , or . between two digits; everything else stays.
std::u16string HebrewToLatinOracle(std::u16string_view text) {
  // Unicode's White_Space, and the zero-width space and the two direction marks.
  constexpr std::u16string_view kWordSpaces =
      u"\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
      u"\u2009\u200A\u2028\u2029\u202F\u205F\u3000\u200B\u200E\u200F";
  constexpr std::u16string_view kPunctuationKeys = u"'/,.";
  auto digit = [](char16_t unit) { return unit >= u'0' && unit <= u'9'; };
  // Changes go into a copy while every decision reads the original text. Otherwise a letter
  // already turned into a-z would make its word look English to the punctuation after it.
  std::u16string out(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHebrewLetterOracle(unit)) {
      // The same index in the other row is the same key: ש is at index 10, and so is a. The find
      // cannot miss, as all 27 letters are in the Hebrew row.
      out[i] = kLatinKeys[kHebrewKeys.find(unit)];
      continue;
    }
    if (kPunctuationKeys.find(unit) == std::u16string_view::npos) continue;
    // The search runs backwards from i itself. The unit there is one of the four punctuation keys
    // and no word space, so it cannot match itself.
    const std::size_t space_before = text.find_last_of(kWordSpaces, i);
    const std::size_t start = space_before == std::u16string_view::npos ? 0 : space_before + 1;
    // Without a space after the word the search gives npos, the largest size, and the minimum
    // turns that into the text's end.
    const std::size_t end = std::min(text.find_first_of(kWordSpaces, i), text.size());
    const std::u16string_view word = text.substr(start, end - start);
    const bool hebrew = std::any_of(word.begin(), word.end(), IsHebrewLetterOracle);
    // Capitals are left out on purpose: in "Dםמ,א" the D does not make the word English, and the
    // comma becomes the apostrophe of "Don't".
    const bool lower =
        word.find_first_of(u"abcdefghijklmnopqrstuvwxyz") != std::u16string_view::npos;
    // The bounds are tested before the neighbours are read, so a separator at either end of the
    // text is never part of a number. The exemption covers , and . alone: in "ב1'2/3" the other
    // two are converted, giving "c1w2q3".
    const bool number = (unit == u',' || unit == u'.') && i > 0 && i + 1 < text.size() &&
                        digit(text[i - 1]) && digit(text[i + 1]);
    if (hebrew && !lower && !number) out[i] = kLatinKeys[kHebrewKeys.find(unit)];
  }
  return out;
}

// Separates the units with spaces and pads each to four digits, so "'ש" shows as "0027 05E9". The
// buffer needs six characters at most: a space, four digits and the terminator.
std::string Hex(std::u16string_view text) {
  std::string hex;
  char unit[8];
  for (const char16_t value : text) {
    std::snprintf(unit, sizeof unit, "%s%04X", hex.empty() ? "" : " ",
                  static_cast<unsigned>(value));
    hex += unit;
  }
  return hex;
}

// Where the conversion and the oracle differ first: the unit, its place, the text.
std::string FirstDifference(std::u16string_view input, const std::u16string& output,
                            const std::u16string& expected) {
  // Both results must be as long as the input, since one index runs through all three. Convert and
  // the oracle each return a text of the input's length.
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (output[i] != expected[i]) {
      char line[96];
      std::snprintf(line, sizeof line, "at %zu: %04X gave %04X, expected %04X", i,
                    static_cast<unsigned>(input[i]), static_cast<unsigned>(output[i]),
                    static_cast<unsigned>(expected[i]));
      // Only a short text is shown whole; the sweep of all code units in one text would fill the
      // log.
      return std::string(line) + (input.size() <= 64 ? " in [" + Hex(input) + "]" : "");
    }
  }
  return "none";
}

// The input holds the Hebrew letters, so the whole text goes from Hebrew to Latin. In this order '
// , . and / share the run between U+0020 and U+0085 with a-z and no Hebrew letter, so they must
// all stay. Their conversion is left to the short words of the next test.
TEST(ConvertLayoutText, ExhaustiveHebrewToLatin) {
  std::u16string input;
  for (unsigned value = 0; value <= 0xFFFF; ++value) input += static_cast<char16_t>(value);
  const std::u16string output = Convert(input);
  ASSERT_EQ(output.size(), input.size());
  const std::u16string expected = HebrewToLatinOracle(input);
  ASSERT_EQ(output, expected) << FirstDifference(input, output, expected);
  // Starts at 1 because the unit at index 0 is U+0000, which stays 0.
  for (std::size_t i = 1; i < input.size(); ++i) {
    ASSERT_NE(output[i], 0) << "input " << std::hex << static_cast<int>(input[i]);
  }
}

// Every code unit inside short words beside Hebrew letters and the punctuation keys: as
// the text's first and last unit, beside an apostrophe whose word it may end or mark as
// English, beside a full stop, and between two digits.
TEST(ConvertLayoutText, ExhaustiveHebrewToLatinInWords) {
  // Counts the units that went wrong and ends the sweep after five, enough to show a pattern
  // without flooding the log.
  int differences = 0;
  for (unsigned value = 0; value <= 0xFFFF && differences < 5; ++value) {
    const auto unit = static_cast<char16_t>(value);
    std::u16string input;
    // Several pieces hold a Hebrew letter of their own, so the direction is Hebrew-to-Latin for
    // each unit. With the unit a, the second piece becomes an English word and its apostrophe
    // stays; with a comma, the fourth reads "1,2ב" and the comma stays as a separator. The fifth
    // has a Hebrew letter only when the unit is one.
    for (const std::u16string& piece :
         {std::u16string{unit, u'\u05E9'}, std::u16string{u'\'', unit, u'\u05E9'},
          std::u16string{u'\u05E9', unit, u'.'}, std::u16string{u'1', unit, u'2', u'\u05D1'},
          std::u16string{u'.', unit, u','}, std::u16string{unit, u' ', u'/', u'\u05D0'},
          std::u16string{u'\u05E9', unit}}) {
      // A line break is a word space, so each piece is judged as a word of its own and cannot lend
      // its letters to the next.
      if (!input.empty()) input += u'\n';
      input += piece;
    }
    const std::u16string output = Convert(input);
    const std::u16string expected = HebrewToLatinOracle(input);
    // Compares by hand and does not assert, so that the sweep goes on to the next unit after a
    // difference.
    if (output != expected) {
      ++differences;
      ADD_FAILURE() << "unit " << std::hex << value << ": "
                    << FirstDifference(input, output, expected);
    }
  }
}

}  // namespace
