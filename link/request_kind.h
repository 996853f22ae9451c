#pragma once
#include <QString>

// A command or write goes as many times as it was given; only a repeatable
// read (a live value, state and mode, a fetch) asked again while its copy is
// on its way goes once.
enum class request_kind { command, read };

// Who asked, for the log: the owner's name and the text its request logs when
// it cannot go (a request the framework logged as queued; a literal, kept by
// pointer). A quiet request has none.
struct request_note
{
    QString owner;
    const char* postponed = nullptr;
};
