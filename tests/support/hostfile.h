// Writing to an open host file in the tests of the host layer, where a write that does
// not take every byte is the test's failure rather than the case it shows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/host.h"

namespace tavo::testing {

inline void put(host::File& f, const std::string& bytes) {
  std::size_t done = 0;
  ASSERT_EQ(host::write(f, bytes.data(), bytes.size(), done), 0);
  ASSERT_EQ(done, bytes.size());
}

}  // namespace tavo::testing
