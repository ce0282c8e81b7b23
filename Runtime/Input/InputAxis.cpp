#include "Runtime/Input/InputAxis.h"

#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

namespace
{

// A button goes to the file as its key name (a code without a name as the empty name) and comes
// back as the name's code (0, no key, for a name the table lacks). The current name is put in
// first, so a converting read of a layout that lacks the field keeps the binding.
template<class TransferFunction>
void TransferKeyName(TransferFunction& transfer, int32_t& code, const char* name, uint32_t metaFlags)
{
    std::string keyName = KeyNameFromCode(code);
    transfer.Transfer(keyName, name, metaFlags);
    if (TransferFunction::IsReading())
        code = KeyCodeFromName(keyName);
}
} // namespace

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKeyName(transfer, negativeButton, "negativeButton", kSimpleEditorMask);
    TransferKeyName(transfer, positiveButton, "positiveButton", kSimpleEditorMask);
    TransferKeyName(transfer, altNegativeButton, "altNegativeButton", kNoTransferFlags);
    TransferKeyName(transfer, altPositiveButton, "altPositiveButton", kNoTransferFlags);
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity", kSimpleEditorMask);
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.AlignStream();
    transfer.TransferWithTypeString(type, "type", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(axis, "axis", "int");
    transfer.TransferWithTypeString(joyNum, "joyNum", "int");
}

// The input manager's routine reaches the axes through every transfer function.
template void InputAxis::Transfer(RemapReferencesTransfer& transfer);
template void InputAxis::Transfer(BinaryReadTransfer& transfer);
template void InputAxis::Transfer(SwappedBinaryReadTransfer& transfer);
template void InputAxis::Transfer(BinaryWriteTransfer& transfer);
template void InputAxis::Transfer(SafeBinaryRead& transfer);
template void InputAxis::Transfer(TypeTreeBuildTransfer& transfer);

void InputAxis::Update(float deltaTime, const InputManager& input)
{
    if (type < kInputAxisKeyOrButton || type > kInputAxisWindowMovement)
        return;

    // The stored value is what the queries return; the update works on the uninverted one.
    if (invert)
        value = -value;

    switch (type)
    {
    case kInputAxisKeyOrButton:
        UpdateButtons(deltaTime, input);
        break;
    case kInputAxisMouseMovement:
    {
        const Vector3f delta = input.GetMouseDelta();
        rawValue = axis == 0 ? delta.x : axis == 1 ? delta.y : delta.z;
        value = rawValue * sensitivity;
        break;
    }
    case kInputAxisJoystickAxis:
        UpdateJoystick(input);
        break;
    case kInputAxisWindowMovement:
    {
        const Vector2f delta = input.GetWindowDelta();
        rawValue = axis == 0 ? delta.x : delta.y;
        value = rawValue * sensitivity;
        break;
    }
    }

    if (invert)
    {
        value = -value;
        rawValue = -rawValue;
    }
}

void InputAxis::UpdateButtons(float deltaTime, const InputManager& input)
{
    const bool positive = input.GetKey(positiveButton) || input.GetKey(altPositiveButton);
    const bool negative = input.GetKey(negativeButton) || input.GetKey(altNegativeButton);
    rawValue = 0.0f;

    if (positive && negative)
        return;
    if (positive)
    {
        if (snap && value < 0.0f)
            value = 0.0f;
        else
        {
            value += sensitivity * deltaTime;
            // Still on the negative side: gravity pulls back as well, so turning round is quick.
            if (value < 0.0f)
                value += gravity * deltaTime;
        }
        value = value < 1.0f ? value : 1.0f;
        rawValue = 1.0f;
    }
    else if (negative)
    {
        if (snap && value > 0.0f)
            value = 0.0f;
        else
        {
            value -= sensitivity * deltaTime;
            if (value > 0.0f)
                value -= gravity * deltaTime;
        }
        value = value > -1.0f ? value : -1.0f;
        rawValue = -1.0f;
    }
    else if (gravity != 0.0f)
    {
        const float fall = gravity * deltaTime;
        if (value > 0.0f)
            value = value - fall > 0.0f ? value - fall : 0.0f;
        else if (value < 0.0f)
            value = value + fall < 0.0f ? value + fall : 0.0f;
    }
}

void InputAxis::UpdateJoystick(const InputManager& input)
{
    rawValue = input.GetJoystickAxis(joyNum, axis);
    const float scaled = rawValue * sensitivity;
    if (scaled > 1.0f)
        value = 1.0f;
    else if (scaled < -1.0f)
        value = -1.0f;
    else if ((-dead < scaled && scaled < dead) || dead >= 1.0f)
        // A dead zone of 1 or more leaves no live range: at full deflection the rescaling below
        // would divide 0 by 0.
        value = 0.0f;
    else if (scaled > 0.0f)
        // Rescaled so the live range beyond the dead zone again spans 0 to 1.
        value = (scaled - dead) / (1.0f - dead);
    else
        value = -((-scaled - dead) / (1.0f - dead));
}

std::string InputAxis::GetDescriptiveName(bool negative) const
{
    const std::string& base = descriptiveName.empty() ? m_Name : descriptiveName;
    if (negative)
        return descriptiveNegativeName.empty() ? base + " (-)" : descriptiveNegativeName;
    if (negativeButton != 0 && descriptiveNegativeName.empty())
        return base + " (+)";
    return base;
}
