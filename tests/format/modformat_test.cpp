// The one body walk, over modules from the tests' own encoder held in memory: it must
// land exactly on the next module for every shape of body, hand out its parts in file
// order at the right offsets, and return each kind of damage with where it lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/coding.h"
#include "format/modformat.h"
#include "tests/support/builder.h"

namespace tavo::objunit {
namespace {

using testing::zk;
using testing::ZkModule;

// A module description is turned twice into what the walk needs: its encoded bytes, held by the
// recorder, and a head filled straight from its fields. walkbody then goes over the body and calls
// back into the recorder, which answers count words from those bytes and logs each call as one of
// these steps. The tests compare the returned error, part and offset, and the log, with values
// worked out by hand.
struct Step {
  BodyPart part;
  std::int64_t at;
  std::int64_t n;  // -1 for a count word
  bool operator==(const Step&) const = default;
};

// Reads count words from the bytes, notes every call, and fails where told.
struct Recorder final : BodyActions {
  std::string bytes;
  std::vector<Step> steps;
  // Offsets in a body are never negative, so -1 means that no call is made to fail.
  std::int64_t fail_count_at = -1;
  std::int64_t fail_move_at = -1;

  bool count(BodyPart part, std::int64_t at, std::uint16_t& word) override {
    // Logged before the checks below, so a count that fails still shows among the steps.
    steps.push_back({part, at, -1});
    if (at == fail_count_at || at + CountBytes > std::int64_t(bytes.size())) return false;
    word = get16be(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
    return true;
  }
  bool move(BodyPart part, std::int64_t at, std::int64_t n) override {
    steps.push_back({part, at, n});
    return at != fail_move_at;
  }
};

ModuleHead headof(const ZkModule& m) {
  ModuleHead h;
  // A given descriptor word wins over the true length, which lets a test describe a module whose
  // head disagrees with its body.
  h.descLength = m.desc_word.value_or(static_cast<std::uint16_t>(HeadBytes + m.desc_rest.size()));
  h.pageCount = m.page_count;
  h.pageLength = m.page_length;
  h.lastPageLength = m.last_page;
  h.kind = m.kind;
  return h;
}

// Replaces the recorder's bytes but not its steps, so a second walk with the same recorder adds to
// the log. The body starts at headbytes(head), and a limit of -1 sets no bound.
BodyWalk walk(Recorder& r, const ZkModule& m, std::int64_t limit = -1) {
  r.bytes = testing::zk_module(m);
  const ModuleHead head = headof(m);
  return walkbody(head, headbytes(head), limit, r);
}

TEST(BodyWalk, EndsExactlyWhereTheNextModuleStarts) {
  ZkModule many = zk(2, "many").links(65535);
  for (int i = 0; i < 3; ++i) many.external("E", 65535, 1);
  const ZkModule cases[] = {
      zk(1, "plain"),
      zk(6, "data").rest("DESCRIPTOR").pages(3, 512, 17),
      zk(3, "ext").external("PUTS", 3, 2).external("GETS", 0, 0).links(5),
      zk(0, "sum").pages(2, 8, 3).external("X", 1, 1).links(1),  // an object file's sum module
      many,  // counts multiply into sizes beyond 16 bits
  };
  for (const ZkModule& m : cases) {
    Recorder r;
    BodyWalk w = walk(r, m);
    EXPECT_EQ(w.error, WalkError::None) << m.name;
    EXPECT_EQ(w.offset, std::int64_t(r.bytes.size())) << m.name;
    w = walk(r, m, std::int64_t(r.bytes.size()));
    EXPECT_EQ(w.error, WalkError::None) << m.name << ": the exact end is allowed";
  }
}

TEST(BodyWalk, PartsComeInFileOrderAtTheirOffsets) {
  Recorder r;
  walk(r, zk(1, "m").rest("RR").pages(2, 4, 1).external("E", 1, 2).links(3));
  using P = BodyPart;
  // Each offset is the one before plus its size: the rest ends at 44 + 2 = 46, the code takes (2 -
  // 1) * 4 + 1 = 5 bytes to 51, and a count word takes 2. First and second items are 4 bytes each,
  // links 8, so three links make 24.
  const std::vector<Step> want = {
      {P::Rest, 44, 2},          {P::Code, 46, 5},        {P::ExternalCount, 51, -1},
      {P::ExternalName, 53, 12}, {P::FirstCount, 65, -1}, {P::FirstItems, 67, 4},
      {P::SecondCount, 71, -1},  {P::SecondItems, 73, 8}, {P::LinkCount, 81, -1},
      {P::Links, 83, 24},
  };
  EXPECT_EQ(r.steps, want);
  Recorder sum;
  walk(sum, zk(0, "s"));
  // Stops the test here if nothing was logged, since the next line reads the first step.
  ASSERT_FALSE(sum.steps.empty());
  EXPECT_EQ(sum.steps[0], (Step{P::Code, 10, 0})) << "a sum module has no descriptor rest";
}

TEST(BodyWalk, DamageIsReturnedWithThePartAndItsOffset) {
  struct Case {
    const char* what;
    ZkModule module;
    std::int64_t limit, fail_count_at, fail_move_at;
    WalkError error;
    BodyPart part;
    std::int64_t offset;
  };
  const ZkModule links = zk(1, "l").pages(1, 0, 6).links(2);  // code 44, E 50, L 52, links 54
  // Both negative lengths come to -4: 40 - 44 for the descriptor rest, and (0 - 1) * 5 + 1 for the
  // code. The two links need 16 bytes from 54, to 70, beyond the limit of 60; the code ends at 50,
  // one past 49.
  const Case cases[] = {
      {"descLength below 44", zk(1, "d").descword(40), -1, -1, -1, WalkError::NegativeLength,
       BodyPart::Rest, 44},
      {"no pages, a longer full page", zk(1, "c").pages(0, 5, 1), -1, -1, -1,
       WalkError::NegativeLength, BodyPart::Code, 44},
      {"links past the end", links, 60, -1, -1, WalkError::PastEnd, BodyPart::Links, 54},
      {"code past the end", links, 49, -1, -1, WalkError::PastEnd, BodyPart::Code, 44},
      {"a count not read", links, -1, 52, -1, WalkError::CountFailed, BodyPart::LinkCount, 52},
      {"a move refused", links, -1, -1, 54, WalkError::MoveFailed, BodyPart::Links, 54},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.fail_count_at = c.fail_count_at;
    r.fail_move_at = c.fail_move_at;
    BodyWalk w = walk(r, c.module, c.limit);
    EXPECT_EQ(w.error, c.error) << c.what;
    EXPECT_EQ(w.part, c.part) << c.what;
    EXPECT_EQ(w.offset, c.offset) << c.what;
    // Only lengths and limits are judged before the recorder is called. A failed count or move has
    // already been logged by the call that failed, so its part does stand among the steps.
    if (c.error != WalkError::PastEnd && c.error != WalkError::NegativeLength) continue;
    for (const Step& s : r.steps)
      EXPECT_NE(s.part, c.part) << c.what << ": a refused part is not moved";
  }
}

}  // namespace
}  // namespace tavo::objunit
