/*
 * Tests the compiler that turns a text formula into a block of three-byte instructions and 32-bit
 * constants. Tables of formulas pin the exact code, the folded constants, the refusals and the
 * size limits, read back as text by small decoders. For behaviour rather than layout, a small
 * interpreter runs the compiled block, and a seeded generator supplies formulas whose value is
 * also worked out straight from their tree. Blocks start out filled with a pattern, so leftovers
 * and unwanted writes are visible. The decimals byte has to be in the block before compiling,
 * because the compiler takes its scale from there.
 */
#include <QtTest>

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstring>

#include "modules/motion/formula_compiler.h"

using fc = formula_compiler;

namespace {

// Indexed by the opcode byte, so the order must follow the opcode values; code_text prints bytes
// above 9 as OPn instead of indexing past the end.
const char* const op_names[] = {"ADD", "SUB", "MUL", "DIV", "MOD", "OP5", "SIN", "COS", "MOV", "RET"};

// A block full of recognisable bytes: anything the compiler must not touch
// stays visible.
QByteArray patterned_block(uint8_t decimals)
{
    QByteArray block(fc::block_size, '\0');
    // The filler is mostly non-zero, so a code slot the compiler forgot to clear is printed by
    // code_text as an extra instruction.
    for (int i = 0; i < fc::block_size; ++i)
        block[i] = char(0x5A ^ i);
    // An input to the compile, set after the fill: with 3 here, 30000 means 30.000 degrees to sin.
    block[fc::decimals_offset] = char(decimals);
    // A marker that the tests expect to find unchanged after a successful compile.
    block[fc::reserved_offset] = char(0xA5);
    return block;
}

// The non-const data() detaches the array from its implicitly shared copies, so a copy taken
// earlier as the "before" state keeps its bytes while the compiler writes through this pointer.
uint8_t* bytes(QByteArray& block)
{
    return reinterpret_cast<uint8_t*>(block.data());
}

// "MUL 81 40; ADD 0 41; MOV 120 0": the slots before the first empty one.
// Any non-empty slot after it is listed as well, so stray code shows up.
QString code_text(const QByteArray& block)
{
    QStringList lines;
    // Stays -1 when all slots are empty, which makes the result an empty string.
    int last = -1;
    for (int slot = 0; slot < fc::instruction_slots; ++slot) {
        // A slot is three bytes: the opcode, then two operands.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(block.constData()) + fc::code_offset + 3 * slot;
        // Empty means RET with both operands zero; a RET with leftover operands still counts as
        // code and is printed.
        if (!(p[0] == fc::OP_RET && p[1] == 0 && p[2] == 0))
            last = slot;
    }
    for (int slot = 0; slot <= last; ++slot) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(block.constData()) + fc::code_offset + 3 * slot;
        const QString name = p[0] <= 9 ? QString(op_names[p[0]]) : QString("OP%1").arg(p[0]);
        lines << QString("%1 %2 %3").arg(name).arg(p[1]).arg(p[2]);
    }
    return lines.join("; ");
}

// The constants up to the last non-zero one, blank separated.
QString constants_text(const QByteArray& block)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(block.constData());
    // Trailing zeros can't be told from unused slots, so a program whose sole constant is 0 gives
    // an empty text, while a zero ahead of another constant is printed, as in "0 5".
    int last = -1;
    for (int slot = 0; slot < fc::constant_slots; ++slot)
        if (fc::read_constant(b, slot) != 0)
            last = slot;
    QStringList values;
    for (int slot = 0; slot <= last; ++slot)
        values << QString::number(fc::read_constant(b, slot));
    return values.join(' ');
}

bool compile(fc& compiler, const QByteArray& formula, QByteArray& block)
{
    return compiler.compile(formula.constData(), bytes(block));
}

// ---- test-only interpreter of the opcode table ----------------------------

struct machine {
    // Operand code 0, where arithmetic leaves its result.
    int32_t acc = 0;
    // Operand codes 1 to 5.
    int32_t temps[5] = {};
    // Operand code 120, which can be written but not read.
    int32_t output = 0;
    // Tells a program that stored 0 from one that stored nothing.
    bool output_written = false;
    bool fault = false;        // an operand the program may not use
    bool undefined = false;    // division by zero or INT_MIN / -1
};

int32_t read_operand(machine& m, const uint8_t* block, const int32_t* inputs, uint8_t code)
{
    if (code == 0)
        return m.acc;
    if (code >= 1 && code <= 5)
        return m.temps[code - 1];
    if (code >= 40 && code < 60)
        return fc::read_constant(block, code - 40);
    if (code >= 80 && code < 120)
        return inputs[code - 80];
    m.fault = true;
    return 0;
}

// Constants and inputs are not valid targets, so a write to 40 or 80 is a fault.
void write_operand(machine& m, uint8_t code, int32_t value)
{
    if (code == 0)
        m.acc = value;
    else if (code >= 1 && code <= 5)
        m.temps[code - 1] = value;
    else if (code == 120) {
        m.output = value;
        m.output_written = true;
    } else
        m.fault = true;
}

// Executes slots in order until a RET, a fault, an undefined division or the last slot, and
// returns the final state for the caller to judge. SIN and COS are not implemented and end as a
// fault, so formulas with inputs under sin or cos can't be checked this way.
machine run(const uint8_t* block, const int32_t* inputs)
{
    machine m;
    for (int slot = 0; slot < fc::instruction_slots && !m.fault && !m.undefined; ++slot) {
        const uint8_t* p = block + fc::code_offset + 3 * slot;
        const uint8_t op = p[0];
        if (op == fc::OP_RET)
            break;
        if (op == fc::OP_MOV) {
            // The destination is the first operand and the source the second: MOV 1 0 parks the
            // accumulator in temporary 1. The accumulator changes only if it is the destination.
            write_operand(m, p[1], read_operand(m, block, inputs, p[2]));
            continue;
        }
        const int32_t a = read_operand(m, block, inputs, p[1]);
        const int32_t b = read_operand(m, block, inputs, p[2]);
        switch (op) {
        // Going through unsigned makes overflow wrap; overflowing a signed addition would be
        // undefined behaviour in C++.
        case fc::OP_ADD: m.acc = int32_t(uint32_t(a) + uint32_t(b)); break;
        case fc::OP_SUB: m.acc = int32_t(uint32_t(a) - uint32_t(b)); break;
        case fc::OP_MUL: m.acc = int32_t(uint32_t(a) * uint32_t(b)); break;
        case fc::OP_DIV:
        case fc::OP_MOD:
            // Both cases are undefined in C++ and can trap on the host, so they are caught before
            // the division.
            if (b == 0 || (a == INT32_MIN && b == -1)) {
                m.undefined = true;
                // Leaves just the switch; the loop condition then sees undefined and ends the run.
                break;
            }
            m.acc = op == fc::OP_DIV ? a / b : a % b;
            break;
        default:
            m.fault = true;
        }
    }
    return m;
}

// ---- random formulas ------------------------------------------------------

struct gen_node {
    int kind;        // 0..4 binary, 5 negate, 11 number, 12 input
    // The literal 0..9 for a number, or the input index 0..5 for an input.
    int value;
    // Children are indexes into nodes rather than pointers, because the vector may move its
    // elements as it grows. A negation uses right alone.
    int left = -1;
    int right = -1;
};

// Makes a random tree, prints it as formula text, and can evaluate the same tree directly. make()
// has to run before evaluate(), which starts from root and leaves the tree unchanged, so one
// formula can be tried with many input sets. The random source is held by reference and must
// outlive the generator.
class formula_generator
{
public:
    explicit formula_generator(QRandomGenerator& r) : rng(r) {}

    QString text;
    QVector<gen_node> nodes;
    int root = -1;

    void make(int depth)
    {
        // Indexes start again from 0 for the new tree.
        nodes.clear();
        root = build(depth);
        text = print(root, 0, false);
    }

    // Direct 32-bit evaluation of the generated tree.
    bool evaluate(int n, const int32_t* inputs, int32_t& out) const
    {
        const gen_node& g = nodes[n];
        if (g.kind == 11) {
            out = g.value;
            return true;
        }
        if (g.kind == 12) {
            out = inputs[g.value];
            return true;
        }
        int32_t r;
        // The right side comes first because negation has no left child; left is -1 there and must
        // not be followed. A false from any subtree makes the whole result false, even under a
        // multiplication by 0.
        if (!evaluate(g.right, inputs, r))
            return false;
        if (g.kind == 5) {
            // Wraps like the device arithmetic: negating INT32_MIN gives INT32_MIN again.
            out = int32_t(0u - uint32_t(r));
            return true;
        }
        int32_t l;
        if (!evaluate(g.left, inputs, l))
            return false;
        switch (g.kind) {
        case 0: out = int32_t(uint32_t(l) + uint32_t(r)); return true;
        case 1: out = int32_t(uint32_t(l) - uint32_t(r)); return true;
        case 2: out = int32_t(uint32_t(l) * uint32_t(r)); return true;
        default:
            if (r == 0 || (l == INT32_MIN && r == -1))
                return false;
            out = g.kind == 3 ? l / r : l % r;
            return true;
        }
    }

private:
    QRandomGenerator& rng;

    // Appends children before their parent, so the returned root is the last node. Depth 0 forces
    // a leaf; above that, 3 picks in 10 give a leaf, 1 a negation and 6 a binary operator.
    int build(int depth)
    {
        gen_node g{11, 0};
        const int pick = int(rng.bounded(10));
        if (depth == 0 || pick < 3) {
            if (rng.bounded(2)) {
                g.kind = 11;
                g.value = int(rng.bounded(10));
            } else {
                g.kind = 12;
                g.value = int(rng.bounded(6));
            }
        } else if (pick == 3) {
            g.kind = 5;
            g.right = build(depth - 1);
        } else {
            g.kind = int(rng.bounded(5));
            g.left = build(depth - 1);
            g.right = build(depth - 1);
        }
        nodes.push_back(g);
        return nodes.size() - 1;
    }

    // A higher number binds tighter. Numbers, inputs and negation share 3, so print() does not
    // need to wrap them.
    static int precedence(int kind)
    {
        if (kind == 0 || kind == 1)
            return 1;
        if (kind >= 2 && kind <= 4)
            return 2;
        return 3;
    }

    QString blanks()
    {
        return rng.bounded(4) == 0 ? QString(" ") : QString();
    }

    // Parentheses only where the grammar needs them, plus some extra ones.
    QString print(int n, int parent_precedence, bool right_side)
    {
        const gen_node& g = nodes[n];
        QString s;
        if (g.kind == 11)
            s = QString::number(g.value);
        else if (g.kind == 12)
            s = QString("$%1").arg(g.value);
        else if (g.kind == 5)
            s = "-" + blanks() + print(g.right, 3, true);
        else {
            // The order must match kinds 0 to 4 as evaluate() reads them.
            static const char ops[] = "+-*/%";
            const int p = precedence(g.kind);
            s = print(g.left, p, false) + blanks() + ops[g.kind] + blanks() + print(g.right, p, true);
        }
        const int own = precedence(g.kind);
        // A looser operator inside a tighter one needs parentheses, and so does an equal one on
        // the right: 1-(2-3) would otherwise be read as (1-2)-3. On the left, equal precedence
        // needs none.
        const bool needed = own < parent_precedence || (right_side && own == parent_precedence && own < 3);
        if (needed || rng.bounded(8) == 0)
            s = "(" + blanks() + s + blanks() + ")";
        return s;
    }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table whose rows the
// slot of the same name then fetches one by one.
class tst_formula_compiler : public QObject
{
    Q_OBJECT

private slots:
    void compiles_to_expected_code_data();
    void compiles_to_expected_code();
    void folding_data();
    void folding();
    void refused_formulas_leave_block_unchanged_data();
    void refused_formulas_leave_block_unchanged();
    void limits_data();
    void limits();
    void compiler_reuse_keeps_nothing_of_the_previous_compile();
    void long_formulas_do_not_exhaust_the_stack();
    void random_formulas_match_direct_evaluation();
};

void tst_formula_compiler::compiles_to_expected_code_data()
{
    QTest::addColumn<QByteArray>("formula");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("constants");

    // Input 1 is operand 81, and the constants 2 and 3 take slots 0 and 1, operands 40 and 41. The
    // product stays in the accumulator, operand 0, and MOV 120 0 stores the result.
    QTest::newRow("$1*2+3") << QByteArray("$1*2+3") << 0 << "MUL 81 40; ADD 0 41; MOV 120 0" << "2 3";
    QTest::newRow("2*($2+3)") << QByteArray("2*($2+3)") << 0 << "ADD 82 41; MUL 40 0; MOV 120 0" << "2 3";
    // The left sum must be parked in temporary 1, because the right sum overwrites the
    // accumulator.
    QTest::newRow("($1+2)*($2+3)") << QByteArray("($1+2)*($2+3)") << 0
                                   << "ADD 81 40; MOV 1 0; ADD 82 41; MUL 1 0; MOV 120 0" << "2 3";
    // SIN takes a zero constant as its first operand and the angle as its second; the zero is in
    // slot 0 but constants_text does not show it.
    QTest::newRow("sin $1") << QByteArray("sin $1") << 0 << "SIN 40 81; MOV 120 0" << "";
    QTest::newRow("cos$2 shares the zero") << QByteArray("cos$2+0") << 0 << "COS 40 82; ADD 0 40; MOV 120 0" << "";
    // Slots follow the order of the text, not of execution: 10 gets slot 0 although the
    // multiplication runs first.
    QTest::newRow("10-$1*3") << QByteArray("10-$1*3") << 0 << "MUL 81 41; SUB 40 0; MOV 120 0" << "10 3";
    QTest::newRow("$ alone is input 0") << QByteArray("$") << 0 << "MOV 120 80" << "";
    QTest::newRow("$39") << QByteArray("$39") << 0 << "MOV 120 119" << "";
    QTest::newRow("$007") << QByteArray("$007") << 0 << "MOV 120 87" << "";
    // There is no negate instruction; the minus becomes 0 - $3, with the zero in slot 0.
    QTest::newRow("leading minus of input") << QByteArray("-$3") << 0 << "SUB 40 83; MOV 120 0" << "";
    QTest::newRow("equal constants share a slot") << QByteArray("$1*7+$2*7") << 0
                                                  << "MUL 81 40; MOV 1 0; MUL 82 40; ADD 1 0; MOV 120 0" << "7";
    QTest::newRow("blanks everywhere") << QByteArray("  $1 *  2 +3   ") << 0 << "MUL 81 40; ADD 0 41; MOV 120 0"
                                       << "2 3";
    QTest::newRow("left-associative minus") << QByteArray("$1-$2-$3") << 0
                                            << "SUB 81 82; SUB 0 83; MOV 120 0" << "";
    QTest::newRow("left-associative division") << QByteArray("$1/2/3") << 0 << "DIV 81 40; DIV 0 41; MOV 120 0"
                                               << "2 3";

    // Folded to one constant.
    QTest::newRow("-7/2") << QByteArray("-7/2") << 0 << "MOV 120 40" << "-3";
    QTest::newRow("sin 90") << QByteArray("sin 90") << 0 << "MOV 120 40" << "1";
    QTest::newRow("cos 90") << QByteArray("cos 90") << 0 << "MOV 120 40" << "";
    QTest::newRow("sin 30000 d3") << QByteArray("sin 30000") << 3 << "MOV 120 40" << "500";
    // Expected as 499, not 500, so a change to rounding the result would show up here.
    QTest::newRow("cos 60000 d3") << QByteArray("cos 60000") << 3 << "MOV 120 40" << "499";
    QTest::newRow("2147483647") << QByteArray("2147483647") << 0 << "MOV 120 40" << "2147483647";
    QTest::newRow("leading zeros") << QByteArray("0000000000002147483647") << 0 << "MOV 120 40" << "2147483647";
    QTest::newRow("1+2*3*4") << QByteArray("1+2*3*4") << 0 << "MOV 120 40" << "25";
    QTest::newRow("2+(3)*4") << QByteArray("2+(3)*4") << 0 << "MOV 120 40" << "14";
    QTest::newRow("2*sin 30000 d3") << QByteArray("2*sin 30000") << 3 << "MOV 120 40" << "1000";
    // 2 and 3 take no slots of their own once folded; the 6 gets slot 0.
    QTest::newRow("partial folding") << QByteArray("$1+2*3") << 0 << "ADD 81 40; MOV 120 0" << "6";

    // Left for the device.
    QTest::newRow("division by zero") << QByteArray("5/0") << 0 << "DIV 40 41; MOV 120 0" << "5";
    // The divisor sits in slot 1, but as a trailing zero it is missing from the constants text.
    QTest::newRow("remainder by zero") << QByteArray("5%0") << 0 << "MOD 40 41; MOV 120 0" << "5";
    // The left side folds to INT32_MIN, but the division would overflow, so it remains an
    // instruction.
    QTest::newRow("INT_MIN / -1") << QByteArray("(-2147483647-1)/-1") << 0 << "DIV 40 41; MOV 120 0"
                                  << "-2147483648 -1";
    // With 9 decimals a result of 1 is 1000000000 and still fits 32 bits; with 10 it would not, so
    // the call is not folded.
    QTest::newRow("sin with 10 decimals") << QByteArray("sin 5") << 10 << "SIN 40 41; MOV 120 0" << "0 5";
}

void tst_formula_compiler::compiles_to_expected_code()
{
    QFETCH(QByteArray, formula);
    QFETCH(int, decimals);
    QFETCH(QString, code);
    QFETCH(QString, constants);

    fc compiler;
    QByteArray block = patterned_block(uint8_t(decimals));
    QVERIFY(compile(compiler, formula, block));
    QCOMPARE(code_text(block), code);
    QCOMPARE(constants_text(block), constants);
    QCOMPARE(uint8_t(block[fc::decimals_offset]), uint8_t(decimals));
    QCOMPARE(uint8_t(block[fc::reserved_offset]), uint8_t(0xA5));
    // One semicolon fewer than instructions; the count includes the final MOV but not the empty
    // slots.
    QCOMPARE(compiler.instruction_count, uint32_t(code.count(';') + 1));
}

void tst_formula_compiler::folding_data()
{
    QTest::addColumn<QByteArray>("formula");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("value");

    // Division truncates towards zero, giving -3 rather than -4, and the remainder takes the sign
    // of the dividend.
    QTest::newRow("(0-7)/2") << QByteArray("(0-7)/2") << 0 << -3;
    QTest::newRow("(0-7)%2") << QByteArray("(0-7)%2") << 0 << -1;
    QTest::newRow("7%-2") << QByteArray("7%-2") << 0 << 1;
    // Decimals scale sin and cos, not plain arithmetic.
    QTest::newRow("2+3 with decimals") << QByteArray("2+3") << 5 << 5;
    QTest::newRow("cos 0") << QByteArray("cos 0") << 0 << 1;
    QTest::newRow("cos 0 d9") << QByteArray("cos 0") << 9 << 1000000000;
    // 0.5 with no decimals is cut to 0.
    QTest::newRow("sin 30 d0") << QByteArray("sin 30") << 0 << 0;
    QTest::newRow("sin30 without blank") << QByteArray("sin30000") << 3 << 500;
    QTest::newRow("sin sin") << QByteArray("sin sin 90") << 0 << 0;
    QTest::newRow("-sin 90") << QByteArray("-sin 90") << 0 << -1;
    QTest::newRow("sin of group") << QByteArray("sin(45+45)") << 0 << 1;
    // Read as (sin 90)*5 = 5; sin of 450 degrees would give 1.
    QTest::newRow("sin binds tighter than *") << QByteArray("sin 90*5") << 0 << 5;
    QTest::newRow("minus binds tighter than %") << QByteArray("-7%3") << 0 << -1;
    QTest::newRow("double minus") << QByteArray("--5") << 0 << 5;
    QTest::newRow("minus after operator") << QByteArray("2*-3") << 0 << -6;
    QTest::newRow("2--3") << QByteArray("2--3") << 0 << 5;
    QTest::newRow("wrapping add") << QByteArray("2147483647+1") << 0 << INT32_MIN;
    // 65536*65536 is 2^32, which wraps to 0 and leaves the 7.
    QTest::newRow("wrapping mul") << QByteArray("65536*65536+7") << 0 << 7;
    QTest::newRow("8/2/2") << QByteArray("8/2/2") << 0 << 2;
    QTest::newRow("2-3-4") << QByteArray("2-3-4") << 0 << -5;
    QTest::newRow("2*3+4") << QByteArray("2*3+4") << 0 << 10;
    QTest::newRow("nested groups") << QByteArray("((2))*((3+(4)))") << 0 << 14;
}

void tst_formula_compiler::folding()
{
    QFETCH(QByteArray, formula);
    QFETCH(int, decimals);
    QFETCH(int, value);

    fc compiler;
    QByteArray block = patterned_block(uint8_t(decimals));
    QVERIFY(compile(compiler, formula, block));
    QCOMPARE(code_text(block), QString("MOV 120 40"));
    // Read from the block directly, since constants_text would show a folded 0 as an empty string.
    QCOMPARE(fc::read_constant(bytes(block), 0), int32_t(value));
}

void tst_formula_compiler::refused_formulas_leave_block_unchanged_data()
{
    QTest::addColumn<QByteArray>("formula");

    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blanks only") << QByteArray("   ");
    QTest::newRow("empty group") << QByteArray("()");
    QTest::newRow("empty inner group") << QByteArray("2*( )");
    QTest::newRow("open without close") << QByteArray("(1+2");
    QTest::newRow("nested open without close") << QByteArray("((1)");
    QTest::newRow("stray close") << QByteArray("1+2)");
    QTest::newRow("close first") << QByteArray(")1(");
    QTest::newRow("5 6") << QByteArray("5 6");
    QTest::newRow("1+2(3)") << QByteArray("1+2(3)");
    QTest::newRow("$1 $2") << QByteArray("$1 $2");
    QTest::newRow("$1$2") << QByteArray("$1$2");
    QTest::newRow("3$1") << QByteArray("3$1");
    QTest::newRow("(1)(2)") << QByteArray("(1)(2)");
    QTest::newRow("operand missing right") << QByteArray("2*");
    QTest::newRow("operand missing right of minus") << QByteArray("(1)-");
    QTest::newRow("operand missing left") << QByteArray("*2");
    QTest::newRow("leading plus") << QByteArray("+2");
    QTest::newRow("operator after operator") << QByteArray("5+*3");
    QTest::newRow("double star") << QByteArray("2**3");
    QTest::newRow("operator before close") << QByteArray("(2+)");
    QTest::newRow("sin alone") << QByteArray("sin");
    // sin accepts a number, an input, a group or another sin, but a minus has to be put inside
    // parentheses.
    QTest::newRow("sin of a minus") << QByteArray("sin -5");
    QTest::newRow("upper case") << QByteArray("SIN 30");
    QTest::newRow("unknown letters") << QByteArray("sinx");
    QTest::newRow("cut letter group") << QByteArray("co");
    QTest::newRow("tab") << QByteArray("1\t+2");
    QTest::newRow("decimal point") << QByteArray("1.5");
    QTest::newRow("foreign character") << QByteArray("2^3");
    QTest::newRow("non Latin-1 as '?'") << QByteArray("?");
    QTest::newRow("$40") << QByteArray("$40");
    QTest::newRow("$200") << QByteArray("$1+$200");
    QTest::newRow("huge input") << QByteArray("$99999999999999999999");
    // Numbers the device's 32 bits cannot hold are refused, not wrapped.
    QTest::newRow("2147483648") << QByteArray("2147483648");
    // The digits are checked as a positive number before the minus applies, so INT32_MIN has to be
    // written as -2147483647-1.
    QTest::newRow("-2147483648") << QByteArray("-2147483648");
    QTest::newRow("3000000000") << QByteArray("3000000000");
    // This is 2^32 + 1, which would pass as 1 if it wrapped.
    QTest::newRow("4294967297") << QByteArray("4294967297");
    QTest::newRow("26 digits") << QByteArray("99999999999999999999999999");
    QTest::newRow("big number in a sum") << QByteArray("$1+2147483648*2");
}

void tst_formula_compiler::refused_formulas_leave_block_unchanged()
{
    QFETCH(QByteArray, formula);

    fc compiler;
    QByteArray block = patterned_block(2);
    const QByteArray before = block;
    QVERIFY(!compile(compiler, formula, block));
    // Comparing the whole block also catches a compile that writes some code before it finds the
    // error.
    QCOMPARE(block, before);
}

namespace {

QByteArray repeated(const QByteArray& head, const QByteArray& part, int count)
{
    QByteArray s = head;
    for (int i = 0; i < count; ++i)
        s += part;
    return s;
}

// The numbers all differ, so none share a slot, and the leading $1 keeps the sum from folding.
QByteArray sum_of_constants(int count)
{
    QByteArray s = "$1";
    for (int i = 1; i <= count; ++i)
        s += "+" + QByteArray::number(i);
    return s;
}

// Each level parks the left product in one more temporary.
QByteArray nested_temporaries(int levels)
{
    // Five levels need 6 ADD, 5 parking MOV, 5 MUL and the final MOV, 17 slots in all, so with one
    // more level it is the temporaries that run out, not the code space.
    QByteArray s = "($1+$1)";
    for (int i = 0; i < levels; ++i)
        s = "($1+$1)*(" + s + ")";
    return s;
}

} // namespace

void tst_formula_compiler::limits_data()
{
    QTest::addColumn<QByteArray>("formula");
    QTest::addColumn<bool>("accepted");

    // 49 additions and the final MOV fill the 50 slots.
    QTest::newRow("50 instructions") << repeated("$1", "+$1", 49) << true;
    QTest::newRow("51 instructions") << repeated("$1", "+$1", 50) << false;
    QTest::newRow("20 constants") << sum_of_constants(20) << true;
    QTest::newRow("21 constants") << sum_of_constants(21) << false;
    QTest::newRow("5 temporaries at once") << nested_temporaries(5) << true;
    QTest::newRow("6 temporaries at once") << nested_temporaries(6) << false;
    // Parking in a temporary costs a MOV: the slots run out with fewer
    // operators than instructions.
    QTest::newRow("50 instructions with temporaries") << repeated("($1+$1)", "*($1+$1)", 16) << true;
    // The first sum is one ADD, each of the 16 further factors costs MOV, ADD and MUL, and the
    // final MOV makes 1 + 48 + 1 = 50; the extra +$1 is the 51st.
    QTest::newRow("51 instructions with temporaries") << repeated("($1+$1)", "*($1+$1)", 16) + "+$1" << false;
    // Eight products are parked in turn, more than the five temporaries, so this passes only if a
    // temporary is free again after its use.
    QTest::newRow("temporaries one after another")
        << repeated("($1+$1)", "*($1+$1)", 8) << true;
}

void tst_formula_compiler::limits()
{
    QFETCH(QByteArray, formula);
    QFETCH(bool, accepted);

    fc compiler;
    QByteArray block = patterned_block(0);
    const QByteArray before = block;
    QCOMPARE(compile(compiler, formula, block), accepted);
    if (!accepted) {
        QCOMPARE(block, before);
        return;
    }
    // The program ends in MOV 120 0 and computes the same as the formula.
    const QStringList code = code_text(block).split("; ");
    QCOMPARE(code.last(), QString("MOV 120 0"));
    QCOMPARE(uint32_t(code.size()), compiler.instruction_count);
    int32_t inputs[40] = {};
    inputs[1] = 3;
    const machine m = run(bytes(block), inputs);
    // The run must stay within valid operands, avoid undefined divisions and write the output.
    QVERIFY(!m.fault && !m.undefined && m.output_written);
}

void tst_formula_compiler::compiler_reuse_keeps_nothing_of_the_previous_compile()
{
    fc compiler;
    QByteArray block = patterned_block(0);
    // Fills five constant slots and a temporary, so anything carried over would show in the much
    // shorter program compiled next into the same block.
    QVERIFY(compile(compiler, "($1+2)*($2+3)+4+5+6", block));
    QVERIFY(compile(compiler, "$1*9", block));
    QCOMPARE(code_text(block), QString("MUL 81 40; MOV 120 0"));
    QCOMPARE(constants_text(block), QString("9"));
    QCOMPARE(compiler.instruction_count, uint32_t(2));

    // A refused compile in between changes neither the block nor the next result.
    const QByteArray kept = block;
    QVERIFY(!compile(compiler, "$1+", block));
    QCOMPARE(block, kept);
    // The 1 must land in slot 0 again, whatever the refused formula had already collected.
    QVERIFY(compile(compiler, "$2-1", block));
    QCOMPARE(code_text(block), QString("SUB 82 40; MOV 120 0"));
    QCOMPARE(constants_text(block), QString("1"));
}

void tst_formula_compiler::long_formulas_do_not_exhaust_the_stack()
{
    fc compiler;
    QByteArray block = patterned_block(0);

    // A long chain folds to one constant.
    QVERIFY(compile(compiler, repeated("1", "+1", 15999), block));
    QCOMPARE(code_text(block), QString("MOV 120 40"));
    QCOMPARE(fc::read_constant(bytes(block), 0), 16000);

    // A long chain that does not fold cannot fit and is refused.
    const QByteArray kept = block;
    // 15999 additions are far beyond the 50 slots.
    QVERIFY(!compile(compiler, repeated("$1", "+$1", 15999), block));
    QCOMPARE(block, kept);

    // Nesting is bounded.
    QVERIFY(compile(compiler, QByteArray(200, '(') + "7" + QByteArray(200, ')'), block));
    // 200 levels are still accepted, so the limit on nesting lies somewhere above that.
    QCOMPARE(fc::read_constant(bytes(block), 0), 7);
    // Parentheses, minus signs and sin can each nest on their own, so each is tried at a depth
    // that must be refused instead of recursed into.
    QVERIFY(!compile(compiler, QByteArray(30000, '(') + "7" + QByteArray(30000, ')'), block));
    QVERIFY(!compile(compiler, QByteArray(30000, '-') + "7", block));
    QVERIFY(!compile(compiler, repeated("", "sin ", 30000) + "7", block));
}

void tst_formula_compiler::random_formulas_match_direct_evaluation()
{
    // A fixed seed lets a failing formula come up again when the same build is rerun.
    QRandomGenerator rng(20240611u);
    formula_generator gen(rng);
    fc compiler;
    int compared = 0;

    for (int round = 0; round < 3000; ++round) {
        // The upper bound is exclusive: depths 1 to 4 give at most 16 leaves, small enough that a
        // refusal counts as a failure.
        gen.make(int(rng.bounded(1, 5)));
        QByteArray block = patterned_block(0);
        const QByteArray formula = gen.text.toLatin1();
        if (!compile(compiler, formula, block))
            QFAIL(qPrintable("refused: " + gen.text));

        for (int set = 0; set < 6; ++set) {
            int32_t inputs[40];
            for (int32_t& v : inputs) {
                // Mixes the full 32-bit range, -3..3 for zero and -1 divisors, the two extremes
                // for wrapping, and -1000..1000.
                switch (rng.bounded(4)) {
                case 0: v = int32_t(rng.generate()); break;
                case 1: v = int32_t(rng.bounded(7)) - 3; break;
                case 2: v = rng.bounded(2) ? INT32_MIN : INT32_MAX; break;
                default: v = int32_t(rng.bounded(2001)) - 1000; break;
                }
            }
            int32_t expected;
            // An undefined division has no value to compare, so this input set is skipped.
            if (!gen.evaluate(gen.root, inputs, expected))
                continue;
            const machine m = run(bytes(block), inputs);
            if (m.fault || m.undefined || !m.output_written || m.output != expected)
                QFAIL(qPrintable(QString("%1: expected %2, got %3 (%4)")
                                     .arg(gen.text)
                                     .arg(expected)
                                     .arg(m.output)
                                     .arg(code_text(block))));
            ++compared;
        }
    }
    // Out of 18000 possible comparisons; without this the test could pass with nearly all sets
    // skipped.
    QVERIFY(compared > 10000);
}

// The tests need no application object or event loop, so the main function creates none.
QTEST_APPLESS_MAIN(tst_formula_compiler)
#include "tst_formula_compiler.moc"
