// The call signs of the user index as the station last read or wrote them, so a log-in
// over a large index compares them in memory instead of reading the whole file. The
// roster holds the first `covered` records' call signs while the index keeps the version
// it had when they were taken; any other version starts it over.
#pragma once

#include <cstdint>

namespace zorvik::roster {

// A call-sign field as the log-in compares it: its first bytes (at most six) up to a zero
// byte or a line end, with their count; available is how many bytes of the field the file
// holds.
std::uint64_t call_key(const unsigned char* field, long available);

// Before a walk over the user index open on records.shared_fp at path.
void begin_walk(const char* path);
std::int32_t covered();
// The first of the covered records (1-based) whose key is key, 0 when none is.
std::int32_t find(std::uint64_t key, std::int32_t record_count);
// The walk read record r, the first one not covered yet.
void learn(std::int32_t r, std::uint64_t key);
void forget();

// Around a record written to the file open on records.shared_fp at path: written is how
// many of its bytes went out, field its call-sign field.
bool before_write(const char* path);
void after_write(std::int32_t r, const unsigned char* field, std::size_t written);

}  // namespace zorvik::roster
