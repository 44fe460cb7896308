#pragma once
// The application's hint pause and hint-hide pause: a proxy style over the
// active style answers the tool-tip wake-up and fall-asleep delays. A style
// set later (style selector) loses the proxy until the delays are set again.
// Main thread only.

// WakeUpMs: delay before a hint shows; HideAfterMs: how long it stays.
void SetHintDelays(int WakeUpMs, int HideAfterMs);
int HintWakeUpDelay();
int HintHideAfter();
