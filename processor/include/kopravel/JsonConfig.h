#pragma once
// How the JSON library (rapidjson, below the cereal JSON archives) is configured for the whole
// project. Included before any rapidjson or cereal JSON header: the library takes the settings
// that are defined when its first header is read, and inline functions compiled under two
// settings would meet at link time with one of them chosen at random. Every header of ours that
// reads or writes JSON through rapidjson includes this first.
//
// - A broken library assertion (a value of another type than the reader asks for, an integer
//   too large for it) throws `JsonAssertion` instead of aborting, or, in a release build,
//   reading through a wrong pointer.
// - Reading keeps every digit of a number and accepts NaN and infinities (the writer writes
//   them); the readers refuse non-finite values themselves where a record cannot take them.
// - Reading is iterative: the recursive parser calls itself once per level of nesting, and a
//   damaged file of a few hundred kilobytes of "[" ran the host out of stack.

#if defined(RAPIDJSON_ASSERT) && !defined(KOPRAVEL_JSON_CONFIG_H)
#error "a rapidjson header was included before kopravel/JsonConfig.h"
#endif

#ifndef KOPRAVEL_JSON_CONFIG_H
#define KOPRAVEL_JSON_CONFIG_H

#include <stdexcept>

namespace kopravel {

// A JSON value of another kind or range than the reader asked for.
struct JsonAssertion : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kopravel

#define RAPIDJSON_ASSERT_THROWS
#define RAPIDJSON_ASSERT(x)                                                           \
    if (!(x)) {                                                                       \
        throw ::kopravel::JsonAssertion("rapidjson internal assertion failure: " #x); \
    }
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNanAndInfFlag
#define RAPIDJSON_PARSE_DEFAULT_FLAGS \
    kParseFullPrecisionFlag | kParseNanAndInfFlag | kParseIterativeFlag

#endif
