#pragma once
// How long a test waits for an event that must come: far above its usual
// time, so a machine busy with other builds still passes. A wait returns as
// soon as the event is seen; only a failure takes this long.

constexpr int kEventLimitMs = 60000;
