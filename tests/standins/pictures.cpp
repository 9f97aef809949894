// Pictures, file lists and HTML pages as other programs put them on the clipboard. The
// headers are written byte by byte, in the platform's little-endian order, so that the
// same bytes come out of both builds.
#include <cstdio>
#include <cstring>

#include "standins/standins.h"

namespace standins {

namespace {

void Put16(std::vector<BYTE>& bytes, std::size_t offset, std::uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void Put32(std::vector<BYTE>& bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A DROPFILES header: where the names start, a drop point, whether in client
// coordinates, and whether the names are wide.
constexpr std::size_t kDropFilesBytes = 20;

}  // namespace

std::vector<BYTE> PackedDib(LONG width, LONG height) {
  const auto pixel_bytes =
      static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4;
  std::vector<BYTE> bytes(kDibHeaderBytes + pixel_bytes, 0);
  Put32(bytes, 0, kDibHeaderBytes);                     // biSize
  Put32(bytes, 4, static_cast<std::uint32_t>(width));   // biWidth
  Put32(bytes, 8, static_cast<std::uint32_t>(height));  // biHeight
  Put16(bytes, 12, 1);                                  // biPlanes
  Put16(bytes, 14, 32);                                 // biBitCount
  Put32(bytes, 20, pixel_bytes);                        // biSizeImage (BI_RGB)
  for (std::size_t i = kDibHeaderBytes; i < bytes.size(); ++i)
    bytes[i] = static_cast<BYTE>(i * 7 % 251);
  return bytes;
}

std::vector<BYTE> FileList(const std::vector<std::u16string>& names) {
  std::vector<BYTE> bytes(kDropFilesBytes, 0);
  Put32(bytes, 0, kDropFilesBytes);  // pFiles
  Put32(bytes, 16, 1);               // fWide
  auto add_unit = [&bytes](char16_t unit) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  };
  for (const std::u16string& name : names) {
    for (const char16_t unit : name) add_unit(unit);
    add_unit(u'\0');
  }
  add_unit(u'\0');
  return bytes;
}

std::vector<BYTE> TwoFiles() {
  return FileList({u"C:\\Users\\Public\\report.txt", u"C:\\Users\\Public\\photo.png"});
}

std::string HtmlFormat(const std::string& fragment) {
  const std::string before = "<html><body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body></html>";
  const char* layout =
      "Version:0.9\r\nStartHTML:%010u\r\nEndHTML:%010u\r\nStartFragment:%010u\r\n"
      "EndFragment:%010u\r\n";
  char header[200];
  const unsigned header_size =
      static_cast<unsigned>(std::snprintf(header, sizeof header, layout, 0u, 0u, 0u, 0u));
  const unsigned start = header_size + static_cast<unsigned>(before.size());
  const unsigned end = start + static_cast<unsigned>(fragment.size());
  std::snprintf(header, sizeof header, layout, header_size,
                end + static_cast<unsigned>(after.size()), start, end);
  return header + before + fragment + after;
}

}  // namespace standins
