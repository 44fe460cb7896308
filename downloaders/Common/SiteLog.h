#pragma once
// Where the crawler writes what it does: five levels, from the chatty
// verbose lines to errors. The window's rich log implements it; tests use a
// recording one. A line comes as a TShownText: its addresses masked and
// bounded before any log sees it. Called on the main thread only.

#include "QuillCore/ShownText.h"

class ISiteLog {
public:
    virtual ~ISiteLog() = default;
    virtual void AddVerb(const TShownText& Msg) = 0;
    virtual void AddHint(const TShownText& Msg) = 0;
    virtual void AddInfo(const TShownText& Msg) = 0;
    virtual void AddWarn(const TShownText& Msg) = 0;
    virtual void AddError(const TShownText& Msg) = 0;
};
