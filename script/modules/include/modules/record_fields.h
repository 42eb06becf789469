// The fields of the native records as the script reads and writes them by key: each kind of field
// with its conversion between the native value and the script value.
#ifndef CORVANE_SCRIPT_MODULES_RECORD_FIELDS_H
#define CORVANE_SCRIPT_MODULES_RECORD_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lua.h"

enum class FieldType : uint8_t {
    kUnsigned32,
    kSigned32,
    kUnsigned16,
    kUnsigned8,
    // A 64-bit field the script sees as its low 32 bits, signed; a write sign-extends them.
    kSigned64Low32,
    kFloat,
    // Written cut to the field's size less one and terminated.
    kText,
    // Written as at most size - 1 bytes with the rest of those zeroed; the last byte is never
    // written, so it stays the zero of a cleared record.
    kZeroPaddedText,
};

// Which record a field lives in: the one the script passed, or the internal state behind it.
enum class RecordPart : uint8_t { kRecord, kInternal };

struct RecordField {
    std::string_view key;
    FieldType type;
    std::size_t offset;
    std::size_t size;
    bool writable = true;
    RecordPart part = RecordPart::kRecord;
};

#define CORVANE_FIELD(record, field) offsetof(record, field), sizeof(record::field)

// The field named exactly key (case included), or null.
const RecordField* find_record_field(std::span<const RecordField> fields, std::string_view key);

// The longest text field of any record.
inline constexpr std::size_t kLongestTextField = 1024;

// A field's value read from its record, held apart so that the record can be read under a lock
// and the script value made after it (making one may raise).
struct FieldValue {
    lua_Number number = 0;
    std::size_t length = 0;
    char text[kLongestTextField];
};

// A script value taken for a field before the record is touched, so that the write itself
// cannot raise. text stays valid while the script value stays on the stack.
struct FieldInput {
    lua_Number number = 0;
    const char* text = nullptr;  // null: a text field is left as it is
    std::size_t length = 0;
};

void load_record_field(const unsigned char* record, const RecordField& field, FieldValue* value);
void push_field_value(lua_State* L, const RecordField& field, const FieldValue& value);

// A value that is neither text nor a number leaves a text field unchanged and counts as 0 for a
// number field.
FieldInput take_field_input(lua_State* L, int value_index, const RecordField& field);
// Read-only fields are left alone.
void store_record_field(unsigned char* record, const RecordField& field, const FieldInput& input);

// The two steps at once, for a record that no other thread releases while the script runs.
void push_record_field(lua_State* L, const unsigned char* record, const RecordField& field);
void write_record_field(lua_State* L, int value_index, unsigned char* record, const RecordField& field);

// Copies text up to its first zero byte or its length, whichever comes first, cut to room - 1
// bytes, and terminates it. room must be at least 1.
void copy_text_into(char* destination, std::size_t room, const char* text, std::size_t length);

#endif
