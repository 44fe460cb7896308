#pragma once
// The memory that big picture decodes running at one time hold together,
// process-wide: the canvases of animated pictures (the players' decoders,
// the first frame of the still paths and thumbnails) and every still
// picture while it decodes (TGraphic::ReserveDecode). A decode reserves
// what it will hold before allocating and gives it back when done; when
// the others hold too much it waits for them a while, then is refused.
// Reservations of up to kSmallDecodeBytes are not counted. Any thread.

#include <QString>
#include <cstdint>

// Reservations of up to this many bytes pass without counting (a canvas
// of the free size, kFreeCanvasPixels in Graphic.h, with room to spare).
constexpr int64_t kSmallDecodeBytes = int64_t(16) << 20;
// What the counted reservations may hold together: a player's 8K UHD
// canvases (three of 133 MB) beside a thumbnail's first frame.
constexpr int64_t kDecodeBudgetBytes = int64_t(576) << 20;
// How long a reservation waits for others to give theirs back.
constexpr int kDecodeBudgetWaitMs = 20000;

// The budget now (kDecodeBudgetBytes unless set; never above the picture
// memory limit) and what is reserved of it.
int64_t DecodeBudgetBytes();
int64_t DecodeBytesReserved();
// Sets the budget (0: the default again). For tests.
void SetDecodeBudgetBytes(int64_t Bytes);
// Reservations refused on the calling thread so far: a load that fails
// while the count grows failed for the budget, not for its data.
int64_t DecodeRefusalsOnThisThread();
// Counts a refusal on the calling thread: a caller that took another
// thread's refused decode as its own.
void CountDecodeRefusal();
// Pictures a decoder refused by a rule of its own on the calling thread so
// far (data too short for the picture its header claims, a kind of picture
// it does not read), and the reason of the last one: the download check
// answers with it.
int64_t RuleRefusalsOnThisThread();
QString LastRuleRefusalOnThisThread();
// Counts such a refusal on the calling thread; gives Reason back.
QString CountRuleRefusal(const QString& Reason);
// Called on the asking thread with every reservation asked for (counted or
// not), before it waits (nil: none). For tests.
using TDecodeReserveHook = void (*)(int64_t Bytes);
void SetDecodeReserveHook(TDecodeReserveHook Hook);
// Still decodes started on the window thread so far, process-wide (each
// one froze the windows while it ran): TGraphic::ReserveDecode, the fast
// JPEG decoder and an animated WebP's first frame count them.
int64_t WindowThreadDecodes();
void CountWindowThreadDecode();

class TDecodeReservation {
public:
    TDecodeReservation() = default;
    ~TDecodeReservation() { Release(); }
    TDecodeReservation(const TDecodeReservation&) = delete;
    TDecodeReservation& operator=(const TDecodeReservation&) = delete;

    // Reserves Bytes in place of what this holds, waiting up to WaitMs for
    // room. False with Error when the budget never had room. Beside: bytes
    // the caller holds in another reservation meanwhile (the file a decode
    // reads); such a wait ends at once when every byte counted is held by
    // callers waiting so, none of which could go on.
    bool Reserve(int64_t Bytes, QString& Error, int WaitMs = kDecodeBudgetWaitMs, int64_t Beside = 0);
    void Release();
    int64_t Bytes() const { return FBytes; }

private:
    int64_t FBytes = 0;  // counted bytes held
};
