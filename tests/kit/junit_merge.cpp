// Joins the JUnit XML reports of the check kit's test programs into one report, as if
// one program had run every test: the suites of each, in order, under one
// <testsuites> element whose counts and time are the sums.
//   junit_merge.exe OUT IN...
// A report that is missing or not a GoogleTest report is named on standard output and
// left out; the exit code is then 1.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool ReadFile(const wchar_t* path, std::string& text) {
  std::FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return true;
}

// The value of attribute `name` in the start tag `tag`, or empty.
std::string Attribute(const std::string& tag, const char* name) {
  const std::string key = std::string(" ") + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  const std::size_t to = tag.find('"', from);
  return to == std::string::npos ? "" : tag.substr(from, to - from);
}

std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: junit_merge OUT IN...\n");
    return 2;
  }
  long long counts[4] = {};
  const char* const kCounted[4] = {"tests", "failures", "disabled", "errors"};
  double seconds = 0;
  std::string timestamp;
  std::string suites;
  int result = 0;
  for (int i = 2; i < argc; ++i) {
    std::string text;
    const std::size_t start =
        ReadFile(argv[i], text) ? text.find("<testsuites") : std::string::npos;
    const std::size_t start_end = start == std::string::npos ? start : text.find('>', start);
    const std::size_t end = text.rfind("</testsuites>");
    if (start_end == std::string::npos || end == std::string::npos || end < start_end) {
      std::printf("[ NOTE     ] no JUnit report from %s: its tests are missing from the XML\n",
                  Narrow(argv[i]).c_str());
      result = 1;
      continue;
    }
    const std::string tag = text.substr(start, start_end - start);
    for (int c = 0; c < 4; ++c) counts[c] += std::atoll(Attribute(tag, kCounted[c]).c_str());
    seconds += std::atof(Attribute(tag, "time").c_str());
    if (timestamp.empty()) timestamp = Attribute(tag, "timestamp");
    suites += text.substr(start_end + 1, end - start_end - 1);
  }
  std::FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr) {
    std::printf("[ NOTE     ] the JUnit report %s cannot be written\n", Narrow(argv[1]).c_str());
    return 1;
  }
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"%lld\" "
               "failures=\"%lld\" disabled=\"%lld\" errors=\"%lld\" time=\"%.3f\" "
               "timestamp=\"%s\" name=\"AllTests\">",
               counts[0], counts[1], counts[2], counts[3], seconds, timestamp.c_str());
  std::fputs(suites.c_str(), out);
  std::fputs("</testsuites>\n", out);
  std::fclose(out);
  return result;
}
