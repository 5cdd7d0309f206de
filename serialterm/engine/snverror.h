#pragma once
// The error that the automation library raises to its caller: a COM-style
// error number with its source and description.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace snv {

// Error numbers the caller sees, bit-identical to the COM ones.
enum : uint32_t {
    kErrInternal = 0x800403E8u, // internal error (Common_Function.raiseInternalError)
    kErrChecksumSpec = 0x800403EAu, // checksum specification or argument
    kErrCoreCall = 0x800403EEu, // core library function cannot be reached
};

class SnvError : public std::runtime_error
{
public:
    SnvError(uint32_t number, std::string source, std::string description)
        : std::runtime_error(description),
          m_number(number),
          m_source(std::move(source)),
          m_description(std::move(description))
    {
    }

    uint32_t number() const { return m_number; }
    const std::string &source() const { return m_source; }
    const std::string &description() const { return m_description; }

private:
    uint32_t m_number;
    std::string m_source;
    std::string m_description;
};

} // namespace snv

namespace snv {

// A failed file operation of the engine's file objects: the caller decides
// whether it ends the operation (logging, loading) or is ignored.
class SnvFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace snv
