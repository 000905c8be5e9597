// Tests of the index page's file form: byte positions of the fields, round trips
// between working form and file form, and damaged page records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "tests/support/hostrun.h"

namespace tavo::keyed {
namespace {

using Bytes = std::vector<unsigned char>;

// Two digits go out for each byte, high half first, with a space before each byte but the first:
// 0x02 0x0A gives "02 0A". With n = 0 the result is empty.
std::string hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += std::string(i ? " " : "") + digits[p[i] >> 4] + digits[p[i] & 15];
  return out;
}

// The key is copied without a length check, so it must fit in Key; the longest one used here has
// 12 bytes.
IndexItem item(RecordNo dataNo, PageNo child, std::string_view key) {
  IndexItem it;
  it.DataNo = dataNo;
  it.Child = child;
  it.KeyLen = static_cast<std::uint8_t>(key.size());
  std::memcpy(it.Key, key.data(), key.size());
  return it;
}

// A cell is 5 bytes (DataNo, Child and key length) plus the key room, and 3 bytes for ItemCount
// and LeftChild come first. Key length 12 gives (12 + 5) * 26 + 3 = 445. PageSize is read at the
// call, so config must have run before.
std::size_t recordbytes(std::uint16_t keyLength) { return (keyLength + 5u) * Keyed.PageSize + 3; }

// Runs body with the program's sizes (PageSize 26) in force; the exit code of the run.
int withpagesize(const std::function<void()>& body) {
  return tavo::testing::run_hosted([&] {
           keyedinit();
           config(86, 12, 26, 28, 6);
           body();
         })
      .code;
}

TEST(PageForm, FieldsStandWhereTheFileFormSays) {
  EXPECT_EQ(withpagesize([] {
              IndexPage page;
              page.ItemCount = 2;
              page.LeftChild = 0x0102;
              page.Items[1] = item(1, 0, "ABC");
              page.Items[2] = item(0x0304, 0x0506, "XYZZY");
              page.Items[26] = item(0x0A0B, 0x0C0D, "LASTCELLKEY!");
              // One byte more than the record, filled with 0xEE, so that a write past the end
              // shows in the last check.
              Bytes b(445 + 1, 0xEE);
              packpage(page, 12, b.data());
              EXPECT_EQ(hex(&b[0], 3), "02 02 01");
              EXPECT_EQ(hex(&b[3], 8), "01 00 00 00 03 41 42 43");
              // Item 2's cell starts at 3 + 17 = 20. Numbers stand low byte first, so DataNo
              // 0x0304 reads 04 03 and Child 0x0506 reads 06 05.
              EXPECT_EQ(hex(&b[20], 10), "04 03 06 05 05 58 59 5A 5A 59");
              // Item 26 lies above ItemCount 2 and is packed all the same. Its cell runs from byte
              // 428 to byte 444, the last of the record.
              EXPECT_EQ(hex(&b[3 + 25 * 17], 17),
                        "0B 0A 0D 0C 0C 4C 41 53 54 43 45 4C 4C 4B 45 59 21");
              EXPECT_EQ(b[445], 0xEE);  // exactly one record of (12 + 5) * 26 + 3 bytes
            }),
            0);
}

// Random file-form bytes that a page of this index may hold: a count within PageSize,
// key lengths within keyLength for the items in use and within 30 above them.
Bytes randomrecord(std::mt19937& rng, std::uint16_t keyLength) {
  // The size depends on PageSize, so this must be called inside withpagesize.
  Bytes b(recordbytes(keyLength));
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  b[0] = static_cast<unsigned char>(rng() % (Keyed.PageSize + 1));
  for (std::uint16_t i = 1; i <= Keyed.PageSize; ++i) {
    // unpackpage refuses a longer key length with error 201, and the limit is wider above the
    // count. Unbounded random bytes here would stop the run instead of testing the round trip.
    const unsigned limit = i <= b[0] ? keyLength : KeyCapacity;
    b[3 + (i - 1) * (keyLength + 5u) + 4] = static_cast<unsigned char>(rng() % (limit + 1));
  }
  return b;
}

// Starting from random bytes makes the check strict: key bytes beyond an item's length and cells
// above the count must come back unchanged too, not just the significant fields.
TEST(PageForm, UnpackThenPackGivesTheSameBytes) {
  EXPECT_EQ(withpagesize([] {
              // The fixed seed gives the same records in each run, so a failure can be repeated.
              std::mt19937 rng(1992);
              // 1 and 30 are the ends of the permitted range; 29 is one short of the full key
              // room.
              for (std::uint16_t keyLength : {1, 12, 29, 30}) {
                SCOPED_TRACE(keyLength);
                for (int round = 0; round < 20; ++round) {
                  const Bytes in = randomrecord(rng, keyLength);
                  IndexPage page;
                  unpackpage(page, keyLength, in.data());
                  Bytes out(in.size());
                  packpage(page, keyLength, out.data());
                  ASSERT_EQ(out, in);
                }
              }
            }),
            0);
}

// With KeyLength 30 the cell has the working item's 35 bytes: nothing of an item is lost.
TEST(PageForm, KeyLength30KeepsTheWholeWorkingForm) {
  EXPECT_EQ(withpagesize([] {
              std::mt19937 rng(1018);
              IndexPage page;
              page.ItemCount = 26;
              page.LeftChild = static_cast<PageNo>(rng());
              for (std::uint16_t i = 1; i <= 26; ++i) {
                IndexItem& it = page.Items[i];
                it.DataNo = static_cast<RecordNo>(rng());
                it.Child = static_cast<PageNo>(rng());
                it.KeyLen = static_cast<std::uint8_t>(rng() % 31);
                // The whole key room is filled, also past KeyLen, because the comparison at the
                // end covers 30 bytes whatever the length.
                for (auto& c : it.Key) c = static_cast<unsigned char>(rng());
              }
              Bytes b(35 * 26 + 3);
              packpage(page, 30, b.data());
              IndexPage back;
              unpackpage(back, 30, b.data());
              EXPECT_EQ(back.ItemCount, page.ItemCount);
              EXPECT_EQ(back.LeftChild, page.LeftChild);
              for (std::uint16_t i = 1; i <= 26; ++i) {
                EXPECT_EQ(back.Items[i].DataNo, page.Items[i].DataNo) << i;
                EXPECT_EQ(back.Items[i].Child, page.Items[i].Child) << i;
                EXPECT_EQ(back.Items[i].KeyLen, page.Items[i].KeyLen) << i;
                EXPECT_EQ(std::memcmp(back.Items[i].Key, page.Items[i].Key, 30), 0) << i;
              }
            }),
            0);
}

TEST(PageForm, UnpackLeavesKeyRoomBeyondKeyLength) {
  EXPECT_EQ(withpagesize([] {
              IndexPage page;
              page.ItemCount = 1;
              page.Items[1] = item(7, 0, "SHORT");
              Bytes b(recordbytes(12));
              packpage(page, 12, b.data());
              IndexPage back;
              // The Z bytes mark the places that unpackpage does not write.
              for (auto& it : back.Items) std::memset(it.Key, 'Z', sizeof it.Key);
              unpackpage(back, 12, b.data());
              EXPECT_EQ(itemkey(back.Items[1]), "SHORT");
              // Twelve bytes come from the cell, "SHORT" and seven zeros; the other 18 keep their
              // Z. The explicit count of 12 is needed because the literal holds zero bytes.
              EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Items[1].Key), 30),
                        std::string("SHORT\0\0\0\0\0\0\0", 12) + std::string(18, 'Z'));
            }),
            0);
}

// One byte to overwrite in a good record, and the exit code that unpacking it must lead to; 0
// means that the record is accepted.
struct Damage {
  const char* what;
  std::size_t offset;  // byte of the record set to value
  unsigned char value;
  int code;
};

// KeyLength 12, PageSize 26; the record holds 2 items. Cell i's key length is at
// 3 + (i - 1) * 17 + 4.
const Damage kDamage[] = {
    {"ItemCount above PageSize", 0, 27, 201},
    {"ItemCount at PageSize", 0, 26, 0},
    {"key longer than KeyLength in use", 3 + 17 + 4, 13, 201},
    {"key longer than KeyLength above the count", 3 + 2 * 17 + 4, 30,
     0},  // left from a wider index
    {"key longer than any key room", 3 + 25 * 17 + 4, 31, 201},
};

TEST(PageForm, DamagedRecordsAreRunTimeError201) {
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    auto out = tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      IndexPage page;
      page.ItemCount = 2;
      page.Items[1] = item(1, 0, "A");
      page.Items[2] = item(2, 0, "B");
      Bytes b(recordbytes(12));
      packpage(page, 12, b.data());
      // The record was packed from a good page, so the outcome depends on this single byte. For
      // cell 2 the key length is at 3 + 17 + 4 = 24.
      b[d.offset] = d.value;
      unpackpage(page, 12, b.data());
    });
    EXPECT_EQ(out.code, d.code);
    if (d.code != 0) {
      // rfind with position 0 matches at the start of the output and nowhere else. The text after
      // the colon is left open.
      EXPECT_EQ(out.out.rfind("Runtime error 201 at 0308:", 0), 0u) << out.out;
    }
  }
}

}  // namespace
}  // namespace tavo::keyed
