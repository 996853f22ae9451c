#pragma once

#include <cstdint>
#include <deque>

// Turns a one-line formula into the math module's program block:
//   [0]        decimals
//   [1..150]   50 instructions {opcode, A, B}
//   [151]      reserved, never touched
//   [152..231] 20 constants, int32 little-endian
class formula_compiler
{
public:
    static constexpr int block_size = 232;
    static constexpr int decimals_offset = 0;
    static constexpr int code_offset = 1;
    static constexpr int instruction_slots = 50;
    static constexpr int reserved_offset = 151;
    static constexpr int constants_offset = 152;
    static constexpr int constant_slots = 20;
    static constexpr int temporaries = 5;
    static constexpr int input_limit = 39;

    // Opcodes double as the kinds of operator nodes.
    enum opcode : uint8_t {
        OP_ADD = 0,
        OP_SUB = 1,
        OP_MUL = 2,
        OP_DIV = 3,
        OP_MOD = 4,
        OP_SIN = 6,
        OP_COS = 7,
        OP_MOV = 8,
        OP_RET = 9
    };

    enum node_kind : uint8_t {
        NODE_NUMBER = 11,
        NODE_INPUT = 12
    };

    // Operand codes.
    static constexpr uint8_t OPERAND_ACC = 0;
    static constexpr uint8_t OPERAND_CONSTANT = 40;
    static constexpr uint8_t OPERAND_INPUT = 80;
    static constexpr uint8_t OPERAND_OUTPUT = 120;

    struct expr_node {
        uint8_t kind;
        expr_node* left;
        expr_node* right;
        int32_t value;
    };

    formula_compiler();

    // text: Latin-1, zero-terminated. On success the block's code and
    // constants are replaced; on failure the block is left exactly as it was,
    // so a half-built program can never be sent.
    bool compile(const char* text, uint8_t* block);

    static int32_t read_constant(const uint8_t* block, int slot);
    static void write_constant(uint8_t* block, int slot, int32_t value);

    uint32_t instruction_count;

private:
    enum token_type { TOK_END, TOK_NUMBER, TOK_INPUT, TOK_OPERATOR, TOK_OPEN, TOK_CLOSE, TOK_INVALID };

    void reset_compiler(uint8_t* block);
    expr_node* parse_formula(const char* text);
    bool is_operator_token(const char* text, int& cursor) const;
    uint8_t read_operator_token(const char* text, int& cursor) const;
    void next_token();
    expr_node* parse_sum();
    expr_node* parse_product();
    expr_node* parse_unary();
    expr_node* parse_trig();
    expr_node* parse_primary();
    bool enter_nesting();
    expr_node* make_leaf(uint8_t kind, int32_t value);
    expr_node* make_operator(uint8_t kind, expr_node* left, expr_node* right);
    void fold_constants(expr_node* node);
    bool generate_code(uint8_t* block, expr_node* node);
    bool generate_operator(uint8_t* block, expr_node* node);
    bool leaf_operand(uint8_t* block, const expr_node* node, uint8_t& operand);
    bool constant_operand(uint8_t* block, int32_t value, uint8_t& operand);
    bool emit_instruction(uint8_t* block, uint8_t op, uint8_t a, uint8_t b);

    bool temporary_used[temporaries];
    bool constant_used[constant_slots];

    // Parse state of one compile.
    const char* text;
    int cursor;
    int nesting;
    uint32_t live_operators;
    token_type token;
    uint8_t token_kind;
    int32_t token_value;
    uint8_t decimals;
    std::deque<expr_node> nodes;
};
