#pragma once
#include <QMetaObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;
class wide_spin_box;

// Width and signedness of a value in a module's bytes (little-endian).
enum class field_kind { u8, s8, u16, s16, u32, s32, u64, s64, f32, f64 };

// One value in a module's bytes: where it is, how wide, and optionally a run
// of bits inside it. `locate`, when set, gives the address at each use (the
// field of the record the page has selected); null means "nothing to show".
struct field_ref
{
    void* at = nullptr;
    field_kind kind = field_kind::u8;
    int first_bit = 0;
    int bit_count = 0;                 // 0: the whole field
    std::function<void*()> locate;

    field_ref() = default;
    field_ref(void* address, field_kind k, int first = 0, int count = 0)
        : at(address), kind(k), first_bit(first), bit_count(count)
    {
    }

    void* address() const { return locate ? locate() : at; }
    bool is_real() const { return kind == field_kind::f32 || kind == field_kind::f64; }
    // Integer fields; a real field reads truncated towards zero.
    int64_t read() const;
    void write(int64_t v) const;
    double read_real() const;
    void write_real(double v) const;
    // Range the field itself can hold (its bit run for a bit field).
    int64_t min_value() const;
    int64_t max_value() const;
};

// A field of a plain (non-packed) variable, its kind taken from its type.
template <class T>
field_ref field_of(T& v, int first_bit = 0, int bit_count = 0);

// Binds a page's settings editors both ways to fields of its module's bytes:
// an editor's change stores its value at once; refresh() shows the bytes.
//
// refresh():
//  - a value outside the editor's range shows clamped (in 64 bits) and the
//    clamped value goes back into the bytes, also when the editor already
//    showed it and Qt sends no change signal;
//  - a combo box given a value it has no row for shows no row, and index -1
//    is never written, so the value stays as the device sent it;
//  - an editor the operator is typing into whose text is not yet a value
//    (empty, a lone "-", digits below the minimum on their way to a larger
//    number) is left alone until it is a value or loses focus.
//
// `changed`, when given, runs after a store caused by the editor (also when
// refresh() sets a new value, like a slot connected by name would).
class editor_bindings
{
public:
    editor_bindings();
    ~editor_bindings();
    editor_bindings(const editor_bindings&) = delete;
    editor_bindings& operator=(const editor_bindings&) = delete;

    void bind(QSpinBox* box, const field_ref& f, std::function<void()> changed = {});
    // A field wider than an int (signed 64-bit, unsigned 32-bit): as a spin
    // box, in 64 bits throughout.
    void bind(wide_spin_box* box, const field_ref& f, std::function<void()> changed = {});
    // Shows field * scale; stores value / scale, rounded for an integer field.
    void bind(QDoubleSpinBox* box, const field_ref& f, double scale = 1.0,
              std::function<void()> changed = {});
    // Row i stands for values[i]; without a table, row i for the value i.
    void bind(QComboBox* box, const field_ref& f, QVector<int64_t> values = {},
              std::function<void()> changed = {});
    // Checked while the field (or its bit run) is not 0; stores 1 or 0.
    void bind(QCheckBox* box, const field_ref& f, std::function<void()> changed = {});
    // A text field of `size` bytes in Windows-1251, zero-padded; the edit takes
    // only what the field can hold (accept_device_text_only).
    void bind_text(QLineEdit* edit, void* at, int size, std::function<void()> changed = {});
    // Any other line edit: show gives the text for the bytes, store takes the
    // operator's text (returns false when it is not a value yet).
    void bind_text(QLineEdit* edit, std::function<QString()> show,
                   std::function<bool(const QString&)> store);
    // The same for a text that goes to the device in Windows-1251.
    void bind_device_text(QLineEdit* edit, std::function<QString()> show,
                          std::function<bool(const QString&)> store);
    // A combo box with rows of its own meaning: show gives the row for the
    // bytes (false: nothing to show, the editor is left as it is), store takes
    // the row the operator picked (never -1).
    void bind_rows(QComboBox* box, std::function<bool(int& row)> show,
                   std::function<void(int row)> store);
    // A spin box whose value goes through a rule of the page (limits that
    // depend on other fields): shown from f like bind(), but every store,
    // the write-back of a clamped value included, calls store(value) instead
    // of writing f.
    void bind_rule(QSpinBox* box, const field_ref& f, std::function<void(int)> store);

    // Showing never changes the bytes: a clamped value is shown, not stored,
    // and the editors are filled with their signals blocked, so no slot sees
    // a value the operator did not choose.
    // Applies to the bindings made after the call.
    void set_write_back(bool on) { write_back = on; }

    // Bytes into every bound editor.
    void refresh();
    // Only the bindings of these editors.
    void refresh(const QWidget* editor);

    struct binding;

private:
    // A new binding of this editor and field, set up as every binding is and
    // kept; the caller connects it.
    template <class B>
    B* add(QWidget* editor, const field_ref& f, std::function<void()> changed);

    std::vector<std::unique_ptr<binding>> items;
    bool write_back = true;
};

// True while the operator is typing into w and its text is not yet a value.
bool editor_is_being_typed(const QWidget* w);

// The edit refuses characters Windows-1251 cannot hold (typed or pasted), so
// the text it shows is the text the device gets.
void accept_device_text_only(QLineEdit* edit);

// ---- field_of ----
template <class T>
field_ref field_of(T& v, int first_bit, int bit_count)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                  "field width");
    field_kind k;
    if constexpr (std::is_floating_point_v<T>)
        k = sizeof(T) == 4 ? field_kind::f32 : field_kind::f64;
    else if constexpr (std::is_signed_v<T>)
        k = sizeof(T) == 1 ? field_kind::s8 : sizeof(T) == 2 ? field_kind::s16
            : sizeof(T) == 4 ? field_kind::s32 : field_kind::s64;
    else
        k = sizeof(T) == 1 ? field_kind::u8 : sizeof(T) == 2 ? field_kind::u16
            : sizeof(T) == 4 ? field_kind::u32 : field_kind::u64;
    return field_ref(static_cast<void*>(&v), k, first_bit, bit_count);
}
