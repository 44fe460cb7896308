#pragma once
// libjpeg's faults jump back to the caller's setjmp instead of ending the
// process; the message is kept, nothing is printed. The frames between
// setjmp and longjmp must hold plain C data only.

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

struct RJpegErr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

inline void JpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<RJpegErr*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

inline void JpegNoOutput(j_common_ptr) {}

// Err as libjpeg's error manager: the standard one with the jump back and
// no printed output. Returns what cinfo.err takes.
inline jpeg_error_mgr* JpegErrorJump(RJpegErr& Err)
{
    jpeg_error_mgr* mgr = jpeg_std_error(&Err.pub);
    Err.pub.error_exit = JpegErrorExit;
    Err.pub.output_message = JpegNoOutput;
    Err.message[0] = 0;
    return mgr;
}
