#pragma once
#include "widgets/editor_binding.h"

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <functional>

// A line edit bound to one text of a list, the one a selector picks: the
// 740M element and message texts, the wrench's key names.
namespace __ktq_panels {

// entry: the picked text, or null while none is picked (the editor then
// shows nothing and stores nothing).
inline void bind_text_entry(editor_bindings& bindings, QLineEdit* edit, std::function<QString*()> entry)
{
    bindings.bind_device_text(
        edit,
        [entry] {
            const QString* text = entry();
            return text ? *text : QString();
        },
        [entry](const QString& s) {
            if (QString* text = entry())
                *text = s;
            return true;
        });
}

// The entry i of the list, null when i is not one of its rows.
inline QString* entry_at(QStringList& list, int i)
{
    return i >= 0 && i < list.size() ? &list[i] : nullptr;
}

} // namespace __ktq_panels
