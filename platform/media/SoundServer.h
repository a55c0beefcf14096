#pragma once
// Whether a sound server answers for this user (its socket or an address in the
// environment), so sound goes there rather than nowhere.
namespace av {
bool soundServerRuns();
}
