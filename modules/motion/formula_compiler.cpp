/*
 * Turns a formula text into three-byte instructions and a constant table inside a settings block.
 * compile() works on a scratch copy: it resets the tables, parses by recursive descent with one
 * token of look-ahead, folds constant parts while the tree grows, then walks the tree to emit
 * code. Operators leave their result in the accumulator, and a last MOV brings it to the output.
 * The parser and the generator share the member state, so the reset must come first and the nodes
 * must live until generation ends. A failure at any stage makes compile() return false.
 */
#include "formula_compiler.h"

#include <cmath>
#include <cstring>

namespace {

// Bounds the recursion of the parser (groups, leading minus, sin/cos chains):
// a line edit can hold tens of thousands of "(".
constexpr int max_nesting = 256;

// Decimals above this would overflow the scaled sine; such a program is left
// for the device to compute.
constexpr uint8_t max_folded_decimals = 9;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

formula_compiler::formula_compiler()
    : instruction_count(0),
      temporary_used(),
      constant_used(),
      text(nullptr),
      cursor(0),
      nesting(0),
      live_operators(0),
      token(TOK_END),
      token_kind(0),
      token_value(0),
      decimals(0)
{
}

// Constants travel as little-endian 32-bit values. Assembling them byte by byte works for any
// alignment and host byte order; the bytes 2, 1, 0, 0 give 258.
int32_t formula_compiler::read_constant(const uint8_t* block, int slot)
{
    const uint8_t* p = block + constants_offset + 4 * slot;
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

void formula_compiler::write_constant(uint8_t* block, int slot, int32_t value)
{
    uint8_t* p = block + constants_offset + 4 * slot;
    const uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The block is both input and output: its decimals byte steers the folding of sin and cos, and its
// code and constants are replaced. It must hold block_size bytes. On failure it keeps its former
// contents, since the scratch copy is written back only on success.
bool formula_compiler::compile(const char* formula, uint8_t* block)
{
    uint8_t scratch[block_size];
    std::memcpy(scratch, block, block_size);
    reset_compiler(scratch);

    bool ok = false;
    expr_node* top = parse_formula(formula);
    if (top)
        ok = generate_code(scratch, top);

    // The tree's pointers lead into nodes, so this may only happen after generate_code is done
    // with top.
    nodes.clear();
    text = nullptr;
    if (ok)
        std::memcpy(block, scratch, block_size);
    return ok;
}

void formula_compiler::reset_compiler(uint8_t* block)
{
    instruction_count = 0;
    for (bool& used : temporary_used)
        used = false;
    for (bool& used : constant_used)
        used = false;
    for (int slot = 0; slot < constant_slots; ++slot)
        write_constant(block, slot, 0);
    // Fills every slot with RET, so the slots after the new program hold no instructions of the
    // previous one.
    for (int slot = 0; slot < instruction_slots; ++slot) {
        uint8_t* p = block + code_offset + 3 * slot;
        p[0] = OP_RET;
        p[1] = 0;
        p[2] = 0;
    }
    // Needed before parsing, because sin and cos of numbers are folded while the tree is built.
    decimals = block[decimals_offset];
    nodes.clear();
    live_operators = 0;
    nesting = 0;
}

// ---- tokens ---------------------------------------------------------------

bool formula_compiler::is_operator_token(const char* src, int& pos) const
{
    // Skipping blanks moves the caller's cursor even when no operator follows; next_token relies
    // on that to find the start of a number, input or bracket. Only the space character counts as
    // a blank.
    while (src[pos] == ' ')
        ++pos;
    const char c = src[pos];
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%')
        return true;
    // Short-circuit keeps the look-ahead inside the zero-terminated text.
    if (c == 's' && src[pos + 1] == 'i' && src[pos + 2] == 'n')
        return true;
    if (c == 'c' && src[pos + 1] == 'o' && src[pos + 2] == 's')
        return true;
    return false;
}

// Call only after is_operator_token returned true with the same position. The first letter is then
// enough to tell sin from cos, and skipping three characters stays inside the text.
uint8_t formula_compiler::read_operator_token(const char* src, int& pos) const
{
    switch (src[pos]) {
    case '+': ++pos; return OP_ADD;
    case '-': ++pos; return OP_SUB;
    case '*': ++pos; return OP_MUL;
    case '/': ++pos; return OP_DIV;
    case '%': ++pos; return OP_MOD;
    case 's': pos += 3; return OP_SIN;
    default: pos += 3; return OP_COS;
    }
}

void formula_compiler::next_token()
{
    // A minus is always an operator here, never part of a number; whether it is a sign or a
    // subtraction is decided by the parser.
    if (is_operator_token(text, cursor)) {
        token = TOK_OPERATOR;
        token_kind = read_operator_token(text, cursor);
        return;
    }
    const char c = text[cursor];
    // The cursor stays on the terminator, so further calls keep returning TOK_END and never read
    // past the text.
    if (c == '\0') {
        token = TOK_END;
    } else if (is_digit(c)) {
        // A number the device cannot hold fails rather than wrap to a value
        // nobody typed.
        int64_t v = 0;
        bool too_big = false;
        while (is_digit(text[cursor])) {
            v = v * 10 + (text[cursor++] - '0');
            if (v > INT32_MAX) {
                too_big = true;
                v = INT32_MAX; // keeps the accumulation from overflowing
            }
        }
        token = too_big ? TOK_INVALID : TOK_NUMBER;
        token_value = int32_t(v);
    } else if (c == '$') {
        ++cursor;
        int n = 0;
        bool too_big = false;
        while (is_digit(text[cursor])) {
            n = n * 10 + (text[cursor++] - '0');
            if (n > input_limit) {
                too_big = true;
                n = input_limit; // keeps the accumulation from overflowing
            }
        }
        // Inputs from 40 on would alias the output, temporaries and constants.
        token = too_big ? TOK_INVALID : TOK_INPUT;
        token_value = n;
    } else if (c == '(') {
        ++cursor;
        token = TOK_OPEN;
    } else if (c == ')') {
        ++cursor;
        token = TOK_CLOSE;
    } else {
        // There is no decimal point: "1.5" gives the number 1 and then this token, which no parse
        // rule accepts, so the whole formula fails.
        token = TOK_INVALID;
    }
}

// ---- parse ----------------------------------------------------------------
//
//   sum     := product (("+" | "-") product)*
//   product := unary (("*" | "/" | "%") unary)*
//   unary   := "-" unary | trig
//   trig    := ("sin" | "cos") trig | primary
//   primary := number | input | "(" sum ")"
//
// A leading minus, sin and cos get the number 0 as their left operand, the
// shape code generation expects.

formula_compiler::expr_node* formula_compiler::parse_formula(const char* formula)
{
    text = formula;
    cursor = 0;
    nesting = 0;
    next_token();
    expr_node* top = parse_sum();
    // Text left over after a complete sum is an error: "2 3" stops at the second number and is
    // refused.
    if (!top || token != TOK_END)
        return nullptr;
    return top;
}

// Each success is paired with a --nesting once the inner parse returns, even if that parse failed.
// A refusal needs no undoing, as it ends the whole parse and the next one starts from 0.
bool formula_compiler::enter_nesting()
{
    return ++nesting <= max_nesting;
}

// The loop makes operators of equal rank group from the left: "10-4-3" becomes (10-4)-3, which is
// 3.
formula_compiler::expr_node* formula_compiler::parse_sum()
{
    expr_node* left = parse_product();
    while (left && token == TOK_OPERATOR && (token_kind == OP_ADD || token_kind == OP_SUB)) {
        // Saved because next_token and the parse of the right operand overwrite token_kind.
        const uint8_t kind = token_kind;
        next_token();
        expr_node* right = parse_product();
        if (!right)
            return nullptr;
        left = make_operator(kind, left, right);
    }
    return left;
}

formula_compiler::expr_node* formula_compiler::parse_product()
{
    expr_node* left = parse_unary();
    while (left && token == TOK_OPERATOR
           && (token_kind == OP_MUL || token_kind == OP_DIV || token_kind == OP_MOD)) {
        const uint8_t kind = token_kind;
        next_token();
        expr_node* right = parse_unary();
        if (!right)
            return nullptr;
        left = make_operator(kind, left, right);
    }
    return left;
}

// The sign binds tighter than "*", so "-2*3" is (0-2)*3, and "2*-3" is accepted too.
formula_compiler::expr_node* formula_compiler::parse_unary()
{
    if (token != TOK_OPERATOR || token_kind != OP_SUB)
        return parse_trig();
    if (!enter_nesting())
        return nullptr;
    next_token();
    expr_node* operand = parse_unary();
    --nesting;
    if (!operand)
        return nullptr;
    return make_operator(OP_SUB, make_leaf(NODE_NUMBER, 0), operand);
}

// The operand is another sin or cos or a primary, so "sin 30*2" means (sin 30)*2, and a negative
// angle needs brackets: "sin(-30)".
formula_compiler::expr_node* formula_compiler::parse_trig()
{
    if (token != TOK_OPERATOR || (token_kind != OP_SIN && token_kind != OP_COS))
        return parse_primary();
    const uint8_t kind = token_kind;
    if (!enter_nesting())
        return nullptr;
    next_token();
    expr_node* operand = parse_trig();
    --nesting;
    if (!operand)
        return nullptr;
    return make_operator(kind, make_leaf(NODE_NUMBER, 0), operand);
}

formula_compiler::expr_node* formula_compiler::parse_primary()
{
    switch (token) {
    case TOK_NUMBER:
    case TOK_INPUT: {
        expr_node* leaf = make_leaf(token == TOK_NUMBER ? NODE_NUMBER : NODE_INPUT, token_value);
        next_token();
        return leaf;
    }
    case TOK_OPEN: {
        if (!enter_nesting())
            return nullptr;
        next_token();
        expr_node* inner = parse_sum();
        --nesting;
        if (!inner || token != TOK_CLOSE)
            return nullptr;
        next_token();
        // Brackets leave no node of their own, so a group that folded to a number acts like a
        // typed number.
        return inner;
    }
    default:
        // End of text, ")", a binary operator or a foreign character where an
        // operand belongs.
        return nullptr;
    }
}

formula_compiler::expr_node* formula_compiler::make_leaf(uint8_t kind, int32_t value)
{
    nodes.push_back(expr_node{kind, nullptr, nullptr, value});
    // The tree keeps these addresses while more nodes are added, so the container of nodes must
    // not move its elements on push_back.
    return &nodes.back();
}

formula_compiler::expr_node* formula_compiler::make_operator(uint8_t kind, expr_node* left, expr_node* right)
{
    nodes.push_back(expr_node{kind, left, right, 0});
    expr_node* node = &nodes.back();
    // Counted before folding, which takes the operator off again if it turns into a number.
    ++live_operators;
    // Operands are complete (and folded) here, so folding as the tree grows is
    // the same as a bottom-up pass, without recursing over long chains.
    fold_constants(node);
    return node;
}

// ---- folding --------------------------------------------------------------

void formula_compiler::fold_constants(expr_node* node)
{
    if (!node->left || !node->right)
        return;
    // Only two direct numbers fold, and terms are not reordered: "2+3+$1" becomes 5+$1, while
    // "$1+2+3" keeps both additions because its left operand is not a number.
    if (node->left->kind != NODE_NUMBER || node->right->kind != NODE_NUMBER)
        return;

    const int32_t a = node->left->value;
    const int32_t b = node->right->value;
    // Sums, differences and products wrap modulo 2^32; signed overflow would be undefined.
    // 100000*100000 gives 1410065408.
    const uint32_t ua = uint32_t(a);
    const uint32_t ub = uint32_t(b);
    int32_t result;

    switch (node->kind) {
    case OP_ADD: result = int32_t(ua + ub); break;
    case OP_SUB: result = int32_t(ua - ub); break;
    case OP_MUL: result = int32_t(ua * ub); break;
    case OP_DIV:
    case OP_MOD:
        // Not representable: left for the device.
        if (b == 0 || (a == INT32_MIN && b == -1))
            return;
        // Works on the plain integers and truncates toward zero: -7/2 gives -3 and -7%2 gives -1.
        result = node->kind == OP_DIV ? a / b : a % b;
        break;
    case OP_SIN:
    case OP_COS: {
        if (decimals > max_folded_decimals)
            return;
        const double scale = std::pow(10.0, decimals);
        // The operand is an angle in degrees scaled by 10^decimals, and the result has the same
        // scale. With 2 decimals, sin of 9000 is the sine of 90.00 degrees and gives 100.
        const float x = float((double(b) * 3.1415927) / (180.0 * scale));
        const float f = node->kind == OP_SIN ? float(std::sin(double(x))) : float(std::cos(double(x)));
        // |f| <= 1 and scale <= 1e9, so the product fits int32.
        result = int32_t(double(f) * scale);
        break;
    }
    default:
        return;
    }

    // The node is changed in place, so pointers to it stay valid and its parent can fold in turn.
    node->kind = NODE_NUMBER;
    node->value = result;
    node->left = nullptr;
    node->right = nullptr;
    --live_operators;
}

// ---- code generation ------------------------------------------------------

bool formula_compiler::emit_instruction(uint8_t* block, uint8_t op, uint8_t a, uint8_t b)
{
    // A full program is refused, not cut short: the false passes up through the generator to
    // compile().
    if (instruction_count >= uint32_t(instruction_slots))
        return false;
    uint8_t* p = block + code_offset + 3 * int(instruction_count);
    p[0] = op;
    p[1] = a;
    p[2] = b;
    ++instruction_count;
    return true;
}

bool formula_compiler::constant_operand(uint8_t* block, int32_t value, uint8_t& operand)
{
    for (int slot = 0; slot < constant_slots; ++slot) {
        // Equal values share a slot: "$1*5+5" needs one. The used flag matters for 0, since free
        // slots also hold 0 and a match there could later be overwritten by another value.
        if (constant_used[slot] && read_constant(block, slot) == value) {
            operand = uint8_t(OPERAND_CONSTANT + slot);
            return true;
        }
    }
    for (int slot = 0; slot < constant_slots; ++slot) {
        if (!constant_used[slot]) {
            constant_used[slot] = true;
            write_constant(block, slot, value);
            operand = uint8_t(OPERAND_CONSTANT + slot);
            return true;
        }
    }
    return false;
}

bool formula_compiler::leaf_operand(uint8_t* block, const expr_node* node, uint8_t& operand)
{
    if (node->kind == NODE_NUMBER)
        return constant_operand(block, node->value, operand);
    operand = uint8_t(OPERAND_INPUT + node->value);
    return true;
}

// Leaves the node's result in the accumulator. A leaf operand is named directly in the
// instruction, so only operands that are operators themselves need code of their own.
bool formula_compiler::generate_operator(uint8_t* block, expr_node* node)
{
    const expr_node* left = node->left;
    expr_node* right = node->right;
    uint8_t a = OPERAND_ACC;

    if (left) {
        if (left->kind == NODE_NUMBER || left->kind == NODE_INPUT) {
            if (!leaf_operand(block, left, a))
                return false;
        } else if (!generate_operator(block, node->left)) {
            return false;
        }
    }

    if (!right)
        return emit_instruction(block, node->kind, a, 0);

    if (right->kind == NODE_NUMBER || right->kind == NODE_INPUT) {
        uint8_t b;
        return leaf_operand(block, right, b) && emit_instruction(block, node->kind, a, b);
    }

    // The left side is a constant or an input, which running the right side does not disturb.
    // "2-$1*$2" emits MUL $1,$2 and then SUB with the constant 2 and the accumulator.
    if (a != OPERAND_ACC)
        return generate_operator(block, right) && emit_instruction(block, node->kind, a, OPERAND_ACC);

    // The accumulator holds the left result; park it while the right side runs.
    int t = 0;
    while (t < temporaries && temporary_used[t])
        ++t;
    if (t == temporaries)
        return false;
    // Temporaries are numbered from 1 as operands. "($1+$2)*($3-$4)" emits ADD $1,$2, MOV
    // temporary 1 from the accumulator, SUB $3,$4, then MUL of temporary 1 and the accumulator.
    const uint8_t temp = uint8_t(t + 1);
    temporary_used[t] = true;
    const bool ok = emit_instruction(block, OP_MOV, temp, OPERAND_ACC)
                    && generate_operator(block, right)
                    && emit_instruction(block, node->kind, temp, OPERAND_ACC);
    // Free again once the operator has used it, so the number of temporaries limits how many left
    // results wait at once, not how many the formula has in total.
    temporary_used[t] = false;
    return ok;
}

bool formula_compiler::generate_code(uint8_t* block, expr_node* node)
{
    // A lone number or input has no operator to fill the accumulator, so it is moved straight to
    // the output; "2+3" ends here too, folded to 5.
    if (node->kind == NODE_NUMBER || node->kind == NODE_INPUT) {
        uint8_t b;
        return leaf_operand(block, node, b) && emit_instruction(block, OP_MOV, OPERAND_OUTPUT, b);
    }
    // Every operator emits at least one instruction, plus the final MOV: a tree
    // with more operators cannot fit, and is refused before recursing into it.
    if (live_operators >= uint32_t(instruction_slots))
        return false;
    return generate_operator(block, node) && emit_instruction(block, OP_MOV, OPERAND_OUTPUT, OPERAND_ACC);
}
