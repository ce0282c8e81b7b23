using System;
using System.Reflection;
using System.Runtime.ExceptionServices;

namespace QuarnEngine
{
    // Calls a script method by name with one argument whose type does not match the parameter
    // exactly (an int sent to a float parameter, say). The engine calls a method directly when the
    // argument fits and comes here otherwise.
    internal static class SetupCoroutine
    {
        private const BindingFlags kDeclaredMethods =
            BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly | BindingFlags.InvokeMethod;

        // The instance method `name` of the behaviour's class or its bases, called with `variable`
        // converted to its parameter (none when the method takes none).
        private static object InvokeMember(object behaviour, string name, object variable)
        {
            if (behaviour == null)
                throw new ArgumentNullException("behaviour");
            return Invoke(behaviour.GetType(), behaviour, name, variable, BindingFlags.Instance);
        }

        // The static method `name` of the class or its bases, likewise.
        private static object InvokeStatic(Type klass, string name, object variable)
        {
            if (klass == null)
                throw new ArgumentNullException("klass");
            return Invoke(klass, null, name, variable, BindingFlags.Static);
        }

        private static object Invoke(Type type, object target, string name, object variable, BindingFlags kind)
        {
            for (Type current = type; current != null; current = current.BaseType)
            {
                foreach (MethodInfo method in current.GetMethods(kDeclaredMethods | kind))
                {
                    if (method.Name != name)
                        continue;
                    object[] arguments;
                    if (!TryBindArguments(method.GetParameters(), variable, out arguments))
                        continue;
                    try
                    {
                        return method.Invoke(target, arguments);
                    }
                    catch (TargetInvocationException exception)
                    {
                        // Report the script's own exception with its own stack trace, not the
                        // reflection wrapper around it.
                        ExceptionDispatchInfo.Capture(exception.InnerException).Throw();
                        throw;
                    }
                }
            }
            throw new MissingMethodException(type.FullName, name);
        }

        // A method taking nothing accepts a call without argument; a method taking one parameter
        // accepts an argument that is an instance of the parameter type, or a primitive or enum
        // value convertible to it, or null for a reference-type parameter.
        private static bool TryBindArguments(ParameterInfo[] parameters, object variable, out object[] arguments)
        {
            arguments = null;
            if (parameters.Length == 0)
                return variable == null;
            if (parameters.Length != 1)
                return false;
            Type parameterType = parameters[0].ParameterType;
            if (parameterType.IsByRef)
                return false;
            if (variable == null)
            {
                if (parameterType.IsValueType)
                    return false;
                arguments = new object[] { null };
                return true;
            }
            if (parameterType.IsInstanceOfType(variable))
            {
                arguments = new object[] { variable };
                return true;
            }
            object converted;
            if (!TryConvert(variable, parameterType, out converted))
                return false;
            arguments = new object[] { converted };
            return true;
        }

        private static bool TryConvert(object value, Type targetType, out object converted)
        {
            converted = null;
            if (!(value is IConvertible) || value is string)
                return false;
            try
            {
                if (targetType.IsEnum)
                {
                    object number = Convert.ChangeType(value, Enum.GetUnderlyingType(targetType));
                    converted = Enum.ToObject(targetType, number);
                    return true;
                }
                if (!targetType.IsPrimitive)
                    return false;
                converted = Convert.ChangeType(value, targetType);
                return true;
            }
            catch (InvalidCastException)
            {
                return false;
            }
            catch (OverflowException)
            {
                return false;
            }
            catch (FormatException)
            {
                return false;
            }
        }
    }
}
