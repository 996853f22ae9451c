/*
 * Ties Qt editors to values in memory, in both directions. A change in an editor fires its signal,
 * and the connected lambda stores the value and reports it if the bytes moved. refresh() goes the
 * other way: it reads the value and sets the editor, leaving alone a spin box or line edit the
 * operator is typing in. With write_back on, setting a spin box during refresh fires the same
 * signal, so a value the box cannot show is replaced by the one it shows; with it off, signals are
 * blocked and memory stays as it was. Editors are not owned and must exist whenever refresh()
 * runs.
 */
#include "widgets/editor_binding.h"
#include "widgets/device_text.h"
#include "widgets/wide_spin_box.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

int width_of(field_kind k)
{
    switch (k) {
    case field_kind::u8: case field_kind::s8: return 1;
    case field_kind::u16: case field_kind::s16: return 2;
    case field_kind::u32: case field_kind::s32: case field_kind::f32: return 4;
    default: return 8;
    }
}

bool is_signed(field_kind k)
{
    return k == field_kind::s8 || k == field_kind::s16 || k == field_kind::s32
           || k == field_kind::s64;
}

// Reads the bytes as little-endian on any host and zero-extends them; the sign is applied later,
// in field_ref::read().
uint64_t load_raw(const void* p, int width)
{
    const auto* b = static_cast<const uint8_t*>(p);
    switch (width) {
    case 1: return b[0];
    case 2: return qFromLittleEndian<quint16>(b);
    case 4: return qFromLittleEndian<quint32>(b);
    default: return qFromLittleEndian<quint64>(b);
    }
}

void store_raw(void* p, int width, uint64_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    switch (width) {
    case 1: b[0] = uint8_t(v); break;
    case 2: qToLittleEndian<quint16>(quint16(v), b); break;
    case 4: qToLittleEndian<quint32>(quint32(v), b); break;
    default: qToLittleEndian<quint64>(v, b); break;
    }
}

uint64_t bit_mask(int count)
{
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own. A count
    // of 3 gives 7.
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The field's bytes, to tell whether a store changed anything.
uint64_t snapshot(const field_ref& f)
{
    const void* p = f.address();
    // A null address gives 0 before and after a store, so no change is reported. For a bit field
    // this is the whole word, neighbouring bits included.
    return p ? load_raw(p, width_of(f.kind)) : 0;
}

} // namespace

// ---- field_ref ----

int64_t field_ref::read() const
{
    const void* p = address();
    if (!p)
        return 0;
    if (is_real()) {
        const double d = read_real();
        if (!(d == d))
            return 0;
        // Converting a double outside the int64 range is undefined, so values are cut off slightly
        // below 2^63 (about 9.22e18). Inside the range the cast drops the fraction: 2.9 reads as
        // 2, while write_real rounds.
        if (d >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return int64_t(d);
    }
    const int w = width_of(kind);
    const uint64_t raw = load_raw(p, w);
    // Bit fields are unsigned even in a signed kind. With first_bit 4 and bit_count 3, raw 0xB4
    // gives 0xB & 7 = 3.
    if (bit_count > 0)
        return int64_t((raw >> first_bit) & bit_mask(bit_count));
    if (is_signed(kind)) {
        switch (w) {
        case 1: return int8_t(raw);
        case 2: return int16_t(raw);
        case 4: return int32_t(raw);
        default: return int64_t(raw);
        }
    }
    // An unsigned 64-bit value beyond what int64 holds reads as the largest one.
    if (w == 8 && raw > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return int64_t(raw);
}

void field_ref::write(int64_t v) const
{
    void* p = address();
    if (!p)
        return;
    if (is_real()) {
        write_real(double(v));
        return;
    }
    const int w = width_of(kind);
    // Out-of-range values stick at the limit instead of wrapping: 300 into a u8 stores 255, and -1
    // stores 0.
    v = clamp64(v, min_value(), max_value());
    if (bit_count > 0) {
        const uint64_t mask = bit_mask(bit_count) << first_bit;
        // Only the masked bits change. Writing 5 at first_bit 4, bit_count 3 over 0xB4: the mask
        // is 0x70, the kept bits are 0x84, and the result is 0xD4.
        const uint64_t raw = (load_raw(p, w) & ~mask) | ((uint64_t(v) << first_bit) & mask);
        store_raw(p, w, raw);
        return;
    }
    store_raw(p, w, uint64_t(v));
}

double field_ref::read_real() const
{
    const void* p = address();
    if (!p)
        return 0;
    if (kind == field_kind::f32) {
        const quint32 bits = qFromLittleEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (kind == field_kind::f64) {
        const quint64 bits = qFromLittleEndian<quint64>(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // read() and read_real() hand over to each other, so is_real() must be true for exactly the
    // two kinds handled above; otherwise the calls would never end.
    return double(read());
}

void field_ref::write_real(double v) const
{
    void* p = address();
    if (!p)
        return;
    if (kind == field_kind::f32) {
        const float f = float(v);
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        qToLittleEndian<quint32>(bits, p);
        return;
    }
    if (kind == field_kind::f64) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian<quint64>(bits, p);
        return;
    }
    // An integer field has no form for NaN and keeps its old value; the real kinds above store it
    // as it is.
    if (!(v == v))
        return;
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. write() then clamps to the
    // range of the field.
    const double r = std::round(v);
    if (r >= 9.2e18)
        write(std::numeric_limits<int64_t>::max());
    else if (r <= -9.2e18)
        write(std::numeric_limits<int64_t>::min());
    else
        write(int64_t(r));
}

int64_t field_ref::min_value() const
{
    // Real kinds are not in is_signed(), so they are answered here too. For s8 the last line gives
    // -(1 << 7) = -128.
    if (bit_count > 0 || !is_signed(kind))
        return is_real() ? std::numeric_limits<int64_t>::min() : 0;
    const int w = width_of(kind);
    return w == 8 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (8 * w - 1));
}

int64_t field_ref::max_value() const
{
    if (is_real())
        return std::numeric_limits<int64_t>::max();
    // Capped at 63 bits so that the mask still fits an int64; 3 bits give 7.
    if (bit_count > 0)
        return int64_t(bit_mask(qMin(bit_count, 63)));
    const int w = width_of(kind);
    if (is_signed(kind))
        return w == 8 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (8 * w - 1)) - 1;
    return w == 8 ? std::numeric_limits<int64_t>::max() : int64_t(bit_mask(8 * w));
}

// A spin box counts as being typed in only while its text is not yet a valid value, such as a lone
// minus sign; once it is valid, refresh may replace it even with the focus there.
bool editor_is_being_typed(const QWidget* w)
{
    if (!w || !w->hasFocus())
        return false;
    if (auto* box = qobject_cast<const QAbstractSpinBox*>(w)) {
        QString text = box->text();
        int pos = 0;
        return box->validate(text, pos) != QValidator::Acceptable;
    }
    // A line edit's text is the operator's until the focus leaves it.
    return qobject_cast<const QLineEdit*>(w) != nullptr;
}

namespace {
class device_text_validator : public QValidator
{
public:
    explicit device_text_validator(QObject* parent) : QValidator(parent) {}
    State validate(QString& input, int&) const override
    {
        // Invalid, not Intermediate, makes the line edit refuse the key or paste at once.
        return device_text_holds(input) ? Acceptable : Invalid;
    }
};
} // namespace

void accept_device_text_only(QLineEdit* edit)
{
    // Binding the same edit again keeps the validator it has; one of another type is replaced. The
    // edit is the parent and deletes it.
    if (edit && !dynamic_cast<const device_text_validator*>(edit->validator()))
        edit->setValidator(new device_text_validator(edit));
}

// ---- bindings ----

struct editor_bindings::binding
{
    QWidget* editor = nullptr;
    field_ref field;
    std::function<void()> changed;
    bool write_back = true;
    QMetaObject::Connection connection;

    // The connected lambda holds a raw pointer to this binding, and the editor may live longer, so
    // the connection has to end here.
    virtual ~binding() { QObject::disconnect(connection); }
    virtual void refresh() = 0;

    // Stores through fn and runs `changed` when the bytes moved.
    template <class F>
    void store(F&& fn)
    {
        // Compares the bytes around the store, not the values asked for: 300 written to a u8 that
        // already holds 255 runs no callback.
        const uint64_t before = snapshot(field);
        fn();
        if (changed && snapshot(field) != before)
            changed();
    }
};

namespace {

struct spin_binding : editor_bindings::binding
{
    std::function<void(int)> rule;   // bind_rule: stores in place of the field write
    QSpinBox* box() const { return static_cast<QSpinBox*>(editor); }

    void put(int64_t v) const
    {
        if (rule)
            rule(int(v));
        else
            field.write(v);
    }

    void refresh() override
    {
        if (!field.address() || editor_is_being_typed(editor))
            return;
        const int64_t raw = field.read();
        // Clamped while still 64-bit, so the cast to int below loses nothing even when the field
        // holds more than an int can.
        const int64_t shown = clamp64(raw, box()->minimum(), box()->maximum());
        if (box()->value() != shown)
            box()->setValue(int(shown));
        // Needed when the box already shows the limit: with a maximum of 100 and a field of 200, a
        // box at 100 fires no signal, so 100 is stored here. If setValue did fire, this repeats
        // the store with the same value, and a rule must bear being run twice.
        if (write_back && raw != shown)
            store([&] { put(shown); });
    }
};

struct wide_spin_binding : editor_bindings::binding
{
    wide_spin_box* box() const { return static_cast<wide_spin_box*>(editor); }

    void refresh() override
    {
        if (!field.address() || editor_is_being_typed(editor))
            return;
        const int64_t raw = field.read();
        const int64_t shown = clamp64(raw, box()->minimum(), box()->maximum());
        if (box()->value() != shown)
            box()->setValue(shown);
        if (write_back && raw != shown)
            store([&] { field.write(shown); });
    }
};

struct double_spin_binding : editor_bindings::binding
{
    double scale = 1.0;
    QDoubleSpinBox* box() const { return static_cast<QDoubleSpinBox*>(editor); }

    double shown_for(double v) const
    {
        const double lo = box()->minimum(), hi = box()->maximum();
        v = v < lo ? lo : v > hi ? hi : v;
        // What the box will hold: rounded to its decimals.
        return QString::number(v, 'f', box()->decimals()).toDouble();
    }

    void refresh() override
    {
        if (!field.address() || editor_is_being_typed(editor))
            return;
        const double raw = field.read_real() * scale;
        const double shown = shown_for(raw == raw ? raw : 0.0);
        if (box()->value() != shown)
            box()->setValue(shown);
        // Done at each refresh, unlike in the integer boxes, so the field takes the rounded value.
        // With scale 0.1 a field of 250 shows as 25.0 and goes back as 250; a NaN becomes 0, or
        // the nearest limit of the box.
        if (write_back)
            store([&] { field.write_real(shown / scale); });
    }
};

struct combo_binding : editor_bindings::binding
{
    // The field value for each row; when empty, the row number itself is the value.
    QVector<int64_t> values;
    QComboBox* box() const { return static_cast<QComboBox*>(editor); }

    int row_of(int64_t v) const
    {
        if (values.isEmpty())
            return v >= 0 && v < box()->count() ? int(v) : -1;
        // A value not in the list gives -1, which clears the selection. take() ignores that row,
        // so the unknown value stays in the field.
        return values.indexOf(v);
    }

    void refresh() override
    {
        if (!field.address())
            return;
        const int row = row_of(field.read());
        if (box()->currentIndex() != row)
            box()->setCurrentIndex(row);
    }

    void take(int row)
    {
        if (row < 0 || (!values.isEmpty() && row >= values.size()))
            return;
        store([&] { field.write(values.isEmpty() ? row : values[row]); });
    }
};

struct check_binding : editor_bindings::binding
{
    // Set while refresh() ticks the box: showing a non-zero value (say 2)
    // as ticked must not store 1 over it.
    bool showing = false;
    QCheckBox* box() const { return static_cast<QCheckBox*>(editor); }

    void refresh() override
    {
        if (!field.address())
            return;
        const bool on = field.read() != 0;
        if (box()->isChecked() != on) {
            showing = true;
            box()->setChecked(on);
            showing = false;
        }
    }
};

// Serves both bind_text forms: one fills at and size, the other take. The inherited field stays
// unused, because text does not fit a field_ref.
struct text_binding : editor_bindings::binding
{
    void* at = nullptr;
    int size = 0;
    std::function<QString()> show;
    std::function<bool(const QString&)> take;
    QLineEdit* edit() const { return static_cast<QLineEdit*>(editor); }

    void refresh() override
    {
        if (editor_is_being_typed(editor))
            return;
        const QString text = show();
        // setText does not emit textEdited, so a refresh never stores. Equal text is skipped
        // because setting it would move the cursor.
        if (edit()->text() != text)
            edit()->setText(text);
    }
};

struct rows_binding : editor_bindings::binding
{
    std::function<bool(int&)> show;
    std::function<void(int)> take;
    QComboBox* box() const { return static_cast<QComboBox*>(editor); }

    void refresh() override
    {
        int row = -1;
        // When show returns false the box is left as it is; true with row still -1 clears the
        // selection.
        if (show(row) && box()->currentIndex() != row)
            box()->setCurrentIndex(row);
    }
};

} // namespace

// Defaulted here, not in the header, because destroying the items needs the full type of binding.
editor_bindings::editor_bindings() = default;
editor_bindings::~editor_bindings() = default;

template <class B>
B* editor_bindings::add(QWidget* editor, const field_ref& f, std::function<void()> changed)
{
    auto b = std::make_unique<B>();
    b->editor = editor;
    b->field = f;
    b->changed = std::move(changed);
    b->write_back = write_back;
    // The binding lives on the heap, so this pointer stays valid for the lambdas while items
    // grows.
    B* raw = b.get();
    items.push_back(std::move(b));
    return raw;
}

void editor_bindings::bind(QSpinBox* box, const field_ref& f, std::function<void()> changed)
{
    spin_binding* raw = add<spin_binding>(box, f, std::move(changed));
    raw->connection = QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), box,
                                       [raw](int v) { raw->store([&] { raw->put(v); }); });
}

void editor_bindings::bind(wide_spin_box* box, const field_ref& f, std::function<void()> changed)
{
    wide_spin_binding* raw = add<wide_spin_binding>(box, f, std::move(changed));
    raw->connection = QObject::connect(box, &wide_spin_box::valueChanged, box,
                                       [raw](qint64 v) { raw->store([&] { raw->field.write(v); }); });
}

// The field is still what refresh reads and compares, but values go out through store alone. There
// is no changed callback, so the rule does any follow-up itself.
void editor_bindings::bind_rule(QSpinBox* box, const field_ref& f, std::function<void(int)> store)
{
    spin_binding* raw = add<spin_binding>(box, f, {});
    raw->rule = std::move(store);
    raw->connection = QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), box,
                                       [raw](int v) { raw->store([&] { raw->put(v); }); });
}

void editor_bindings::bind(QDoubleSpinBox* box, const field_ref& f, double scale,
                           std::function<void()> changed)
{
    double_spin_binding* raw = add<double_spin_binding>(box, f, std::move(changed));
    // Stores divide by the scale, so zero is replaced by 1.
    raw->scale = scale != 0 ? scale : 1.0;
    raw->connection = QObject::connect(
        box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box,
        [raw](double v) { raw->store([&] { raw->field.write_real(v / raw->scale); }); });
}

void editor_bindings::bind(QComboBox* box, const field_ref& f, QVector<int64_t> values,
                           std::function<void()> changed)
{
    combo_binding* raw = add<combo_binding>(box, f, std::move(changed));
    raw->values = std::move(values);
    // Fill the box before binding it: the first item added to an empty combo box selects row 0,
    // and this connection would store that.
    raw->connection = QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged),
                                       box, [raw](int row) { raw->take(row); });
}

void editor_bindings::bind(QCheckBox* box, const field_ref& f, std::function<void()> changed)
{
    check_binding* raw = add<check_binding>(box, f, std::move(changed));
    raw->connection = QObject::connect(box, &QCheckBox::toggled, box, [raw](bool on) {
        if (!raw->showing)
            raw->store([&] { raw->field.write(on ? 1 : 0); });
    });
}

void editor_bindings::bind_text(QLineEdit* edit, void* at, int size, std::function<void()> changed)
{
    text_binding* raw = add<text_binding>(edit, field_ref(), std::move(changed));
    raw->at = at;
    raw->size = size;
    // One character is one byte in the device encoding, so the limit in characters is also the
    // field size in bytes.
    if (size > 0)
        edit->setMaxLength(size);
    accept_device_text_only(edit);
    raw->show = [at, size] { return read_text_field(static_cast<const uint8_t*>(at), size); };
    raw->connection = QObject::connect(edit, &QLineEdit::textEdited, edit, [raw](const QString& t) {
        auto* p = static_cast<uint8_t*>(raw->at);
        // Copies the bytes before and after, as store() does through the field in the other
        // bindings. The memory at this address must outlive the binding.
        const QByteArray before(reinterpret_cast<const char*>(p), raw->size);
        write_text_field(p, raw->size, t);
        if (raw->changed && before != QByteArray(reinterpret_cast<const char*>(p), raw->size))
            raw->changed();
    });
}

void editor_bindings::bind_text(QLineEdit* edit, std::function<QString()> show,
                                std::function<bool(const QString&)> store)
{
    text_binding* raw = add<text_binding>(edit, field_ref(), {});
    // Its refresh never blocks the edit's signals, whatever set_write_back says.
    raw->write_back = true;
    raw->show = std::move(show);
    raw->take = std::move(store);
    raw->connection = QObject::connect(edit, &QLineEdit::textEdited, edit,
                                       [raw](const QString& t) { raw->take(t); });
}

void editor_bindings::bind_device_text(QLineEdit* edit, std::function<QString()> show,
                                       std::function<bool(const QString&)> store)
{
    // The validator goes on before the connection, so text the device cannot hold never reaches
    // store.
    accept_device_text_only(edit);
    bind_text(edit, std::move(show), std::move(store));
}

void editor_bindings::bind_rows(QComboBox* box, std::function<bool(int&)> show,
                                std::function<void(int)> store)
{
    rows_binding* raw = add<rows_binding>(box, field_ref(), {});
    raw->show = std::move(show);
    raw->take = std::move(store);
    raw->connection = QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged),
                                       box, [raw](int row) {
                                           // A cleared selection or an emptied box reports -1,
                                           // which is no choice to store.
                                           if (row >= 0)
                                               raw->take(row);
                                       });
}

namespace {
void refresh_one(editor_bindings::binding& b)
{
    if (b.write_back) {
        b.refresh();
        return;
    }
    // Silences the editor for all its listeners, not just this binding, until the end of the
    // scope.
    const QSignalBlocker quiet(b.editor);
    b.refresh();
}
} // namespace

void editor_bindings::refresh()
{
    // Callbacks can run from inside this loop, so they must not add or remove bindings.
    for (auto& b : items)
        refresh_one(*b);
}

void editor_bindings::refresh(const QWidget* editor)
{
    // Goes through the whole list, since one editor may have several bindings.
    for (auto& b : items)
        if (b->editor == editor)
            refresh_one(*b);
}
