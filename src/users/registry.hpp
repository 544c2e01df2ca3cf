// The user registry's own helpers, shared by its files (other rooms use users.hpp).
#pragma once

#include <cstdint>

#include "core/text.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik::registry {

inline constexpr const char* kBlinkRed = ZORVIK_BLINK ZORVIK_RED;

// The 1-based number of the first user newer than the caller's previous access, with the
// entry date taken at entry_time ("23:59:59" or "00:00:00"); record_count + 1 when nobody
// is new. Needs the index open and counted.
std::int32_t first_new_user(const char* entry_time);

// ---------------------------------------------------------------- profiles
// Profiles are PROFIL\<call>.PFL under the user directory, one text file per call sign.
// A call sign that holds anything but letters, digits and "-" names no file.
using ProfilePath = Text<96>;
bool profile_path(ProfilePath& path, const char* call, const char* extension);
// Reads the caller's profile lines up to the lone "." into a new file that then takes the
// place of the old profile. The old profile stays when the link dropped first (dropped)
// or when a write, the close or its flush failed, a full disk (failed; the new file is
// gone). refused: the new profile took its place but the disk refused to flush its name.
enum class ProfileEntry { stored, dropped, failed, refused };
ProfileEntry take_profile(const char* failure_code);
// A registration that could not be stored takes its new profile back: the caller's
// profile file goes.
void drop_profile();
// Streams the profile of the current user record with its header and, when it was shown
// whole, its trailer. stop is set when the access time ended the visit meanwhile.
enum class Trailer { numbered, fixed };
void show_profile(Trailer trailer, bool& stop);
// Deleting a registration: require_profile before anything changes (a missing profile of
// the current user record is fatal), then the record's flag, then retire_profile renames
// the profile to ".DLT".
void require_profile();
void retire_profile();

}  // namespace zorvik::registry
