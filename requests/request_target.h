#pragma once
#include <QString>
#include <cstdint>

struct link_context;

// What every request of one module or submodule is addressed and logged by.
// Built before anything that keeps it (a submodule's index is its parent's).
struct request_target
{
    request_target(const QString& n, uint16_t t, link_context* l, uint8_t i, void* ud)
        : type(t), index(i), link(l), user_data(ud), name(n)
    {
    }

    uint16_t type;
    uint8_t index;
    link_context* link;
    void* user_data;
    QString name;
};
