// The format library's exception and byte container.
//
// The library reports every validation failure by throwing FormatError with a
// fixed English message; file-access failures are std::runtime_error and two
// lookups std::out_of_range. Callers catch std::exception and keep what().
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qorvane {

// The project's one class hierarchy: adds nothing to std::runtime_error, so
// what() is the message given at construction.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~FormatError() override;
};

}  // namespace qorvane

// The library's owned bytes: readers return them, writers produce them.
using ByteVector = std::vector<uint8_t>;
