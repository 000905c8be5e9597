// Tests of index files and the shared page pool: which slot each fetch takes, which
// pages are read and written (counted in host calls), what reaches the disk, and the
// guarantee that a slot keeps its page through the next BufferCount - 1 fetches.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "host/testhooks.h"
#include "keyed/keyed.h"
#include "tests/support/hostrun.h"

namespace tavo::keyed {
namespace {

using tavo::testing::Outcome;

constexpr std::uint16_t kKeyLength = 12;
constexpr std::uint16_t kRecordLength = 445;  // (12 + 5) * 26 + 3

struct Counts {
  std::uint64_t reads, writes;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{reads " << c.reads << ", writes " << c.writes << "}";
}

// Host reads and writes since the last call.
Counts delta() {
  Counts c{host::stats().count(host::Op::Read), host::stats().count(host::Op::Write)};
  host::reset_stats();
  return c;
}

// Writes pages 1..count straight to the file: page p holds one item, DataNo p, key "Pp".
void seed(KeyIndex& index, std::uint16_t count) {
  std::vector<unsigned char> record(kRecordLength);
  for (PageNo p = 1; p <= count; ++p) {
    IndexPage page;
    page.ItemCount = 1;
    page.Items[1].DataNo = p;
    const std::string key = "P" + std::to_string(p);
    page.Items[1].KeyLen = static_cast<std::uint8_t>(key.size());
    std::copy(key.begin(), key.end(), page.Items[1].Key);
    packpage(page, kKeyLength, record.data());
    putrec(index, p, record.data());
  }
  index.FileLength = static_cast<std::uint16_t>(count + 1);
}

PageSlot* fetch(KeyIndex& index, PageNo page) {
  PageSlot* s = nullptr;
  getpage(index, page, s);
  return s;
}

std::vector<std::uint16_t> recency() {
  return {Keyed.RecencyList + 1, Keyed.RecencyList + 1 + Keyed.BufferCount};
}

// Word at byte offset of record r of a file on disk.
std::uint16_t diskword(const std::string& bytes, std::size_t r, std::size_t offset) {
  const std::size_t at = r * kRecordLength + offset;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

class PagePool : public ::testing::Test {
 protected:
  void TearDown() override { host::clear_faults(); }

  // A run with BufferCount slots and index A.INX (pages 1..pagesA seeded), and B.INX
  // when pagesB > 0. Indexes not closed by body are closed plainly at the exit.
  Outcome run(std::uint16_t bufferCount, std::uint16_t pagesA, std::uint16_t pagesB,
              const std::function<void()>& body) {
    return tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, bufferCount, 6);
      makeindex(A, "A.INX", kKeyLength, 0);
      seed(A, pagesA);
      if (pagesB > 0) {
        makeindex(B, "B.INX", kKeyLength, 0);
        seed(B, pagesB);
      }
      host::reset_stats();
      body();
    });
  }

  std::string disk(const char* name) const {
    return tavo::testing::read_file(dir.path + "/" + name);
  }

  tavo::testing::TempDir dir;
  static inline KeyIndex A, B;
};

// ---------------------------------------------------------------- making an index

TEST_F(PagePool, MakeIndexSetsTheHandle) {
  struct Made {
    std::uint16_t keyLength, duplicates, recordLength;
    bool allowDuplicates;
  };
  for (Made m : {Made{12, 0, 445, false}, Made{12, 7, 445, true}, Made{30, 0, 35 * 26 + 3, false},
                 Made{1, 1, 6 * 26 + 3, true}}) {
    SCOPED_TRACE(m.keyLength);
    Outcome out = tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      A.Root = 9;
      A.PathDepth = 4;
      makeindex(A, "A.INX", m.keyLength, m.duplicates);
      EXPECT_TRUE(Keyed.LastOpOK);
      EXPECT_EQ(A.RecordLength, m.recordLength);
      EXPECT_EQ(A.KeyLength, m.keyLength);
      EXPECT_EQ(A.AllowDuplicates, m.allowDuplicates);
      EXPECT_EQ(filelen(A), 1);
      EXPECT_EQ(A.Root, 0);
      EXPECT_EQ(A.PathDepth, 0);
      EXPECT_EQ(Keyed.OpenFiles[1], static_cast<RecordFile*>(&A));
    });
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(disk("A.INX").substr(0, 8), std::string("\xFF\xFF\0\0\0\0\0\0", 8));
    EXPECT_EQ(disk("A.INX").size(), m.recordLength);
  }
}

TEST_F(PagePool, KeyLengthsOutside1To30AreRefused) {
  for (std::uint16_t keyLength : {0, 31, 200}) {
    SCOPED_TRACE(keyLength);
    Outcome out = tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      Keyed.LastOpOK = true;
      makeindex(A, "A.INX", keyLength, 0);
      EXPECT_FALSE(Keyed.LastOpOK);
      EXPECT_EQ(findopen(nullptr), 1);
    });
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.out, "");
    EXPECT_FALSE(tavo::testing::file_exists(dir.path + "/A.INX"));
  }
}

TEST_F(PagePool, FirstNewPageIsPage1InSlot1AndStaysInThePool) {
  run(28, 0, 0, [&] {
    PageNo page = 0;
    PageSlot* s = nullptr;
    newpage(A, page, s);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(s, &slot(1));
    EXPECT_EQ(filelen(A), 2);
    EXPECT_EQ(delta(), (Counts{0, 0}));
  });
  EXPECT_EQ(disk("A.INX").size(), kRecordLength);  // record 0 only
}

// ---------------------------------------------------------------- slot choice and write-back

TEST_F(PagePool, FetchesFillReplaceAndWriteBackOnlyMarkedPages) {
  for (bool mark : {false, true}) {
    SCOPED_TRACE(mark ? "page 5 marked" : "page 5 unmarked");
    Outcome out = run(3, 7, 0, [&] {
      EXPECT_EQ(fetch(A, 4), &slot(1));
      PageSlot* s5 = fetch(A, 5);
      EXPECT_EQ(s5, &slot(2));
      EXPECT_EQ(fetch(A, 6), &slot(3));
      EXPECT_EQ(delta(), (Counts{3, 0}));
      EXPECT_EQ(s5->page.Items[1].DataNo, 5);
      EXPECT_EQ(itemkey(s5->page.Items[1]), "P5");

      EXPECT_EQ(fetch(A, 4), &slot(1));  // a hit reads nothing
      EXPECT_EQ(delta(), (Counts{0, 0}));
      EXPECT_EQ(recency(), (std::vector<std::uint16_t>{2, 3, 1}));

      s5->page.Items[1].DataNo = 555;
      if (mark) updatepage(s5);
      EXPECT_EQ(delta(), (Counts{0, 0}));  // marking writes nothing
      EXPECT_EQ(fetch(A, 7), &slot(2));
      EXPECT_EQ(delta(), (Counts{1, mark ? 1u : 0u}));
      EXPECT_EQ(slot(2).page.Items[1].DataNo, 7);
      EXPECT_EQ(fetch(A, 5)->page.Items[1].DataNo, mark ? 555 : 5);
    });
    EXPECT_EQ(out.code, 0);
  }
}

TEST_F(PagePool, ADeletedPageIsNeverWrittenAndComesBackFromNewPage) {
  run(3, 5, 0, [&] {
    PageSlot* s = fetch(A, 2);
    s->page.Items[1].DataNo = 222;
    updatepage(s);
    delta();
    deletepage(s);
    EXPECT_EQ(delta(), (Counts{0, 1}));  // delrec's link, not the page
    EXPECT_EQ(s->Owner, nullptr);
    EXPECT_FALSE(s->Dirty);
    EXPECT_EQ(A.FreeHead, 2);
    for (PageNo p : {3, 4, 5, 1}) fetch(A, p);  // every slot taken again
    EXPECT_EQ(delta(), (Counts{4, 0}));
    PageNo page = 0;
    newpage(A, page, s);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(A.FreeHead, NoRecord);
    EXPECT_EQ(delta(), (Counts{1, 0}));  // the link read back
  });
  const std::string bytes = disk("A.INX");
  EXPECT_EQ(diskword(bytes, 2, 0), NoRecord);  // the free-list link in bytes 0..1
}

TEST_F(PagePool, CloseIndexWritesOnlyItsOwnDirtyPages) {
  Outcome out = run(3, 3, 2, [&] {
    for (auto [index, page, data] :
         {std::tuple{&A, 1, 111}, std::tuple{&B, 1, 911}, std::tuple{&A, 3, 333}}) {
      PageSlot* s = fetch(*index, static_cast<PageNo>(page));
      s->page.Items[1].DataNo = static_cast<RecordNo>(data);
      updatepage(s);
    }
    delta();
    const std::vector<std::uint16_t> order = recency();
    A.Root = 3;
    closeindex(A);
    EXPECT_EQ(delta(), (Counts{0, 3}));  // pages 1 and 3, then the header
    EXPECT_EQ(recency(), order);
    EXPECT_EQ(slot(1).Owner, nullptr);
    EXPECT_EQ(slot(3).Owner, nullptr);
    EXPECT_EQ(slot(2).Owner, &B);
    EXPECT_EQ(slot(2).OwnerPage, 1);
    EXPECT_TRUE(slot(2).Dirty);
  });
  EXPECT_EQ(out.code, 0);
  const std::string a = disk("A.INX");
  EXPECT_EQ(a.substr(0, 8), std::string("\xFF\xFF\0\0\x03\0\0\0", 8));  // RootPage 3
  EXPECT_EQ(diskword(a, 1, 3), 111);
  EXPECT_EQ(diskword(a, 2, 3), 2);
  EXPECT_EQ(diskword(a, 3, 3), 333);
  // B was never closed: its change stayed in the pool and is lost.
  EXPECT_EQ(diskword(disk("B.INX"), 1, 3), 1);
}

TEST_F(PagePool, AMissTakesTheLeastRecentlyUsedSlotEvenWithAFreeOneBehind) {
  for (bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "freed by closeindex" : "freed by deletepage");
    run(3, 6, 1, [&] {
      fetch(A, 1);
      fetch(A, 2);
      PageSlot* third = fetch(byClose ? B : A, 1 + 2 * !byClose);
      EXPECT_EQ(third, &slot(3));
      if (byClose)
        closeindex(B);
      else
        deletepage(third);
      EXPECT_EQ(slot(3).Owner, nullptr);
      EXPECT_EQ(fetch(A, 4), &slot(1));
      EXPECT_EQ(fetch(A, 5), &slot(2));
      EXPECT_EQ(fetch(A, 6), &slot(3));
    });
  }
}

TEST_F(PagePool, APageBeyondTheFileIsReportedWithItsNumber) {
  Outcome out = run(3, 2, 0, [&] {
    fetch(A, 9);
    ADD_FAILURE() << "no stop";
  });
  EXPECT_EQ(out.code, 100);
  EXPECT_EQ(out.out,
            "\n** Kavlo I/O Error 100   Read past end of file\nFile A.INX\n Record 9\n Program "
            "terminated.\n");
}

// ---------------------------------------------------------------- the slot guarantee

// Random fetches, changes and new pages over two indexes, checked against a plain map of
// what each page holds: every fetch must give the page's latest content, the slots of
// the last BufferCount - 1 fetches must still hold their pages, and the closed files
// must hold every change.
TEST_F(PagePool, SlotsKeepTheirPagesAndChangesSurviveReplacement) {
  for (std::uint16_t bufferCount : {3, 5}) {
    SCOPED_TRACE(bufferCount);
    std::map<std::pair<KeyIndex*, PageNo>, RecordNo> model;
    Outcome out = run(bufferCount, 8, 5, [&] {
      for (PageNo p = 1; p <= 8; ++p) model[{&A, p}] = p;
      for (PageNo p = 1; p <= 5; ++p) model[{&B, p}] = p;
      std::mt19937 rng(bufferCount);
      struct Handed {
        PageSlot* slot;
        KeyIndex* index;
        PageNo page;
      };
      std::vector<Handed> handed;
      RecordNo next = 1000;
      for (int op = 0; op < 600; ++op) {
        KeyIndex* index = rng() % 3 == 0 ? &B : &A;
        PageNo page = 0;
        PageSlot* s = nullptr;
        if (rng() % 10 == 0) {
          newpage(*index, page, s);
          s->page.ItemCount = 1;
          s->page.Items[1].KeyLen = 0;
          s->page.Items[1].DataNo = next;
          model[{index, page}] = next++;
          updatepage(s);
        } else {
          page = static_cast<PageNo>(1 + rng() % (filelen(*index) - 1));
          getpage(*index, page, s);
          ASSERT_EQ(s->page.Items[1].DataNo, (model[{index, page}])) << "op " << op;
          if (rng() % 2 == 0) {
            s->page.Items[1].DataNo = next;
            model[{index, page}] = next++;
            updatepage(s);
          }
        }
        handed.push_back({s, index, page});
        for (std::size_t back = 1; back < bufferCount && back <= handed.size(); ++back) {
          const Handed& h = handed[handed.size() - back];
          ASSERT_EQ(h.slot->Owner, h.index) << "op " << op << ", " << back << " fetches back";
          ASSERT_EQ(h.slot->OwnerPage, h.page) << "op " << op << ", " << back << " fetches back";
        }
      }
      closeindex(A);
      closeindex(B);
    });
    ASSERT_EQ(out.code, 0);
    const std::string a = disk("A.INX"), b = disk("B.INX");
    for (const auto& [where, data] : model)
      EXPECT_EQ(diskword(where.first == &A ? a : b, where.second, 3), data)
          << (where.first == &A ? "A" : "B") << " page " << where.second;
  }
}

}  // namespace
}  // namespace tavo::keyed
