#pragma once

#include <QObject>

// Serves one output check box: turns its click into a signal that carries
// the output's number.
class checkbox_wrapper : public QObject
{
    Q_OBJECT

public:
    explicit checkbox_wrapper(int id) : checkbox_id(id) {}

    int checkbox_id;

signals:
    void execute_cmd(int checkbox_id, bool _state);

public slots:
    void toggle_callback(bool _state) { emit execute_cmd(checkbox_id, _state); }
};
