#pragma once

// The one optional argument of a message: its kind (0 for none, the argument object's class, or
// a pseudo type below) and a data word: the int, the bool, the float, the object
// pointer, or a pointer to the collision or controller-hit record. Handlers read the accessor
// that matches the kind the message declares.

#include <cstdint>

class Object;
class MessageArgument;

// A message handler: the dispatcher ignores what it does with the call.
typedef void (*MessageHandlerFunction)(Object* receiver, int messageID, const MessageArgument& argument);
// Whether a generic handler would handle the message for this receiver.
typedef bool (*CanHandleMessageFunction)(Object* receiver, int messageID, const MessageArgument& argument);

class MessageArgument
{
public:
    // Argument kinds that are not class IDs.
    enum ParameterType : int32_t
    {
        kNoParameter = 0,
        kIntParameter = 100000,
        kBoolParameter = 100001,
        kFloatParameter = 100002,
        kControllerColliderHitParameter = 100003,
        kCollisionParameter = 100004,
    };

    // The empty argument {0, 0}.
    MessageArgument() : m_Type(kNoParameter) { m_Data.pointer = nullptr; }

    static MessageArgument Int(int32_t value)
    {
        MessageArgument argument(kIntParameter);
        argument.m_Data.intValue = value;
        return argument;
    }
    static MessageArgument Bool(bool value)
    {
        MessageArgument argument(kBoolParameter);
        argument.m_Data.intValue = value ? 1 : 0;
        return argument;
    }
    static MessageArgument Float(float value)
    {
        MessageArgument argument(kFloatParameter);
        argument.m_Data.floatValue = value;
        return argument;
    }
    // An object passed as the class the message declares (e.g. {Component, the new component}).
    static MessageArgument ObjectOfClass(int32_t classID, Object* object)
    {
        MessageArgument argument(classID);
        argument.m_Data.pointer = object;
        return argument;
    }
    // A collision or controller-hit record, which the sender keeps alive for the call.
    static MessageArgument Record(int32_t pseudoType, void* record)
    {
        MessageArgument argument(pseudoType);
        argument.m_Data.pointer = record;
        return argument;
    }

    int32_t GetType() const { return m_Type; }
    int32_t GetInt() const { return m_Data.intValue; }
    bool GetBool() const { return m_Data.intValue != 0; }
    float GetFloat() const { return m_Data.floatValue; }
    Object* GetObject() const { return static_cast<Object*>(m_Data.pointer); }
    void* GetRecord() const { return m_Data.pointer; }

private:
    explicit MessageArgument(int32_t type) : m_Type(type) { m_Data.pointer = nullptr; }

    int32_t m_Type;
    union
    {
        int32_t intValue;
        float floatValue;
        void* pointer;
    } m_Data;
};
