using System;
using System.Collections.Generic;

namespace QuarnEngine
{
    // Questions the engine asks about script classes by their attributes.
    internal static class AttributeHelperEngine
    {
        // The component types that the class and its base classes require (RequireComponent), base
        // classes first, each once; null when there are none.
        private static Type[] GetRequiredComponents(Type klass)
        {
            List<Type> required = null;
            List<Type> hierarchy = new List<Type>();
            for (Type type = klass; type != null && type != typeof(MonoBehaviour); type = type.BaseType)
                hierarchy.Insert(0, type);
            foreach (Type type in hierarchy)
            {
                object[] attributes = type.GetCustomAttributes(typeof(RequireComponent), false);
                foreach (RequireComponent attribute in attributes)
                {
                    foreach (Type component in new Type[] { attribute.m_Type0, attribute.m_Type1, attribute.m_Type2 })
                    {
                        if (component == null)
                            continue;
                        if (required == null)
                            required = new List<Type>();
                        if (!required.Contains(component))
                            required.Add(component);
                    }
                }
            }
            return required != null ? required.ToArray() : null;
        }

        // Whether the class is an editor script (it or a base class lives in the editor's namespace);
        // the player cannot run those.
        private static bool CheckIsEditorScript(Type klass)
        {
            for (Type type = klass; type != null; type = type.BaseType)
            {
                string nameSpace = type.Namespace;
                if (nameSpace == "QuarnEditor" || (nameSpace != null && nameSpace.StartsWith("QuarnEditor.")))
                    return true;
            }
            return false;
        }
    }
}
