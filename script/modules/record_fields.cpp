#include "modules/record_fields.h"

#include <algorithm>
#include <cstring>

#include "modules/number_conversion.h"

namespace {

// Through memcpy: a script may view any address as a record, so a field need not be aligned for
// its type.
template <typename T>
T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void store(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

lua_Number read_number(const unsigned char* at, FieldType type) {
    switch (type) {
        case FieldType::kUnsigned32:
            return load<uint32_t>(at);
        case FieldType::kSigned32:
            return load<int32_t>(at);
        case FieldType::kUnsigned16:
            return load<uint16_t>(at);
        case FieldType::kUnsigned8:
            return load<uint8_t>(at);
        case FieldType::kSigned64Low32:
            return static_cast<int32_t>(static_cast<uint32_t>(load<int64_t>(at)));
        case FieldType::kFloat:
            return load<float>(at);
        case FieldType::kText:
        case FieldType::kZeroPaddedText:
            break;
    }
    return 0;
}

void write_number(unsigned char* at, FieldType type, lua_Number number) {
    const uint32_t low = truncate_to_low32(number);
    switch (type) {
        case FieldType::kUnsigned32:
        case FieldType::kSigned32:
            store<uint32_t>(at, low);
            break;
        case FieldType::kUnsigned16:
            store<uint16_t>(at, static_cast<uint16_t>(low));
            break;
        case FieldType::kUnsigned8:
            store<uint8_t>(at, static_cast<uint8_t>(low));
            break;
        case FieldType::kSigned64Low32:
            store<int64_t>(at, static_cast<int32_t>(low));
            break;
        case FieldType::kFloat:
            store<float>(at, static_cast<float>(number));
            break;
        case FieldType::kText:
        case FieldType::kZeroPaddedText:
            break;
    }
}

bool is_text(FieldType type) { return type == FieldType::kText || type == FieldType::kZeroPaddedText; }

std::size_t text_length(const char* text, std::size_t length) {
    return static_cast<std::size_t>(std::find(text, text + length, '\0') - text);
}

}  // namespace

const RecordField* find_record_field(std::span<const RecordField> fields, std::string_view key) {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [key](const RecordField& field) { return field.key == key; });
    return found == fields.end() ? nullptr : &*found;
}

void load_record_field(const unsigned char* record, const RecordField& field, FieldValue* value) {
    const unsigned char* at = record + field.offset;
    if (is_text(field.type)) {
        // A host may have filled a text field to its end without a terminator.
        const auto* text = reinterpret_cast<const char*>(at);
        value->length = std::min(text_length(text, field.size), sizeof value->text);
        std::memcpy(value->text, text, value->length);
    } else {
        value->number = read_number(at, field.type);
    }
}

void push_field_value(lua_State* L, const RecordField& field, const FieldValue& value) {
    if (is_text(field.type)) {
        lua_pushlstring(L, value.text, value.length);
    } else {
        lua_pushnumber(L, value.number);
    }
}

FieldInput take_field_input(lua_State* L, int value_index, const RecordField& field) {
    FieldInput input;
    if (!is_text(field.type)) {
        input.number = lua_tonumber(L, value_index);
    } else if (lua_isstring(L, value_index)) {
        // A number becomes its text in its slot here, which may raise: before any write.
        input.text = lua_tolstring(L, value_index, &input.length);
    }
    return input;
}

void store_record_field(unsigned char* record, const RecordField& field, const FieldInput& input) {
    if (!field.writable) {
        return;
    }
    unsigned char* at = record + field.offset;
    if (!is_text(field.type)) {
        write_number(at, field.type, input.number);
        return;
    }
    if (input.text == nullptr) {
        return;
    }
    auto* destination = reinterpret_cast<char*>(at);
    if (field.type == FieldType::kText) {
        copy_text_into(destination, field.size, input.text, input.length);
    } else {
        const std::size_t room = field.size - 1;
        const std::size_t copied = std::min(text_length(input.text, input.length), room);
        std::memcpy(destination, input.text, copied);
        std::memset(destination + copied, 0, room - copied);
    }
}

void push_record_field(lua_State* L, const unsigned char* record, const RecordField& field) {
    FieldValue value;
    load_record_field(record, field, &value);
    push_field_value(L, field, value);
}

void write_record_field(lua_State* L, int value_index, unsigned char* record, const RecordField& field) {
    store_record_field(record, field, take_field_input(L, value_index, field));
}

void copy_text_into(char* destination, std::size_t room, const char* text, std::size_t length) {
    const std::size_t copied = std::min(text_length(text, length), room - 1);
    std::memcpy(destination, text, copied);
    destination[copied] = '\0';
}
