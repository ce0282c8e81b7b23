/*
 * Fills a table of OpenGL function pointers by asking a loader for each function by name, and
 * holds the one table the process shares. The one-argument load passes that shared table to the
 * two-argument one, which can equally fill a table of the caller's own. Core functions decide the
 * return value, while optional ones may stay null. Code that reads the shared table before a load
 * finds only null pointers.
 */
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

namespace
{
// Only null pointers: constant-initialised, so nothing runs before main.
GLEntryPoints s_GLEntryPoints;

// The pointer type is deduced from the member and the cast accepts whatever address comes back, so
// only the name ties an address to the right signature. The member is overwritten even when the
// answer is null. The loader must not be null here; the load function checks that once.
template <typename Function>
bool Resolve(Function& member, GLProcAddressLoader loader, const char* name)
{
    member = reinterpret_cast<Function>(loader(name));
    return member != nullptr;
}
} // namespace

// Hands out the object itself, not a copy: a reference taken before the load sees the pointers
// afterwards, and a member replaced through it is replaced for every user of the table.
GLEntryPoints& GetGLEntryPoints()
{
    return s_GLEntryPoints;
}

// #name turns the member's name into the string that is looked up, so a member must be spelled
// exactly like its GL function. Both macros expect variables called table and loader in scope;
// this one drops the result.
#define QUARN_RESOLVE_GL(name) Resolve(table.name, loader, #name)
// Resolve stands to the left of && so that it runs even when hasCore is already false. The other
// way round, the first missing function would leave all later core members null.
#define QUARN_RESOLVE_GL_CORE(name) hasCore = Resolve(table.name, loader, #name) && hasCore

bool LoadGLExtensionEntryPoints(GLEntryPoints& table, GLProcAddressLoader loader)
{
    // Comes before the loader check, so pointers from an earlier load do not survive even when the
    // loader is null.
    table = GLEntryPoints();
    if (loader == nullptr)
        return false;

    bool hasCore = true;
    // A member added to the struct needs a line here or further down; without one it stays null
    // and nothing reports it. This first group also counts toward the return value: with glFogf
    // missing the result is false, but the rest is still resolved.
    QUARN_RESOLVE_GL_CORE(glAlphaFunc);
    QUARN_RESOLVE_GL_CORE(glBegin);
    QUARN_RESOLVE_GL_CORE(glBindTexture);
    QUARN_RESOLVE_GL_CORE(glBlendFunc);
    QUARN_RESOLVE_GL_CORE(glClear);
    QUARN_RESOLVE_GL_CORE(glClearColor);
    QUARN_RESOLVE_GL_CORE(glClearDepth);
    QUARN_RESOLVE_GL_CORE(glClearStencil);
    QUARN_RESOLVE_GL_CORE(glColor4f);
    QUARN_RESOLVE_GL_CORE(glColor4fv);
    QUARN_RESOLVE_GL_CORE(glColorMask);
    QUARN_RESOLVE_GL_CORE(glColorMaterial);
    QUARN_RESOLVE_GL_CORE(glColorPointer);
    QUARN_RESOLVE_GL_CORE(glCopyTexImage2D);
    QUARN_RESOLVE_GL_CORE(glCopyTexSubImage2D);
    QUARN_RESOLVE_GL_CORE(glCullFace);
    QUARN_RESOLVE_GL_CORE(glDeleteTextures);
    QUARN_RESOLVE_GL_CORE(glDepthFunc);
    QUARN_RESOLVE_GL_CORE(glDepthMask);
    QUARN_RESOLVE_GL_CORE(glDepthRange);
    QUARN_RESOLVE_GL_CORE(glDisable);
    QUARN_RESOLVE_GL_CORE(glDisableClientState);
    QUARN_RESOLVE_GL_CORE(glDrawArrays);
    QUARN_RESOLVE_GL_CORE(glDrawBuffer);
    QUARN_RESOLVE_GL_CORE(glDrawElements);
    QUARN_RESOLVE_GL_CORE(glEnable);
    QUARN_RESOLVE_GL_CORE(glEnableClientState);
    QUARN_RESOLVE_GL_CORE(glEnd);
    QUARN_RESOLVE_GL_CORE(glFinish);
    QUARN_RESOLVE_GL_CORE(glFlush);
    QUARN_RESOLVE_GL_CORE(glFogf);
    QUARN_RESOLVE_GL_CORE(glFogfv);
    QUARN_RESOLVE_GL_CORE(glFogi);
    QUARN_RESOLVE_GL_CORE(glFrontFace);
    QUARN_RESOLVE_GL_CORE(glGenTextures);
    QUARN_RESOLVE_GL_CORE(glGetBooleanv);
    QUARN_RESOLVE_GL_CORE(glGetError);
    QUARN_RESOLVE_GL_CORE(glGetFloatv);
    QUARN_RESOLVE_GL_CORE(glGetIntegerv);
    QUARN_RESOLVE_GL_CORE(glGetString);
    QUARN_RESOLVE_GL_CORE(glGetTexImage);
    QUARN_RESOLVE_GL_CORE(glGetTexLevelParameteriv);
    QUARN_RESOLVE_GL_CORE(glHint);
    QUARN_RESOLVE_GL_CORE(glIsEnabled);
    QUARN_RESOLVE_GL_CORE(glIsTexture);
    QUARN_RESOLVE_GL_CORE(glLightModelf);
    QUARN_RESOLVE_GL_CORE(glLightModelfv);
    QUARN_RESOLVE_GL_CORE(glLightModeli);
    QUARN_RESOLVE_GL_CORE(glLightf);
    QUARN_RESOLVE_GL_CORE(glLightfv);
    QUARN_RESOLVE_GL_CORE(glLoadIdentity);
    QUARN_RESOLVE_GL_CORE(glLoadMatrixf);
    QUARN_RESOLVE_GL_CORE(glMaterialf);
    QUARN_RESOLVE_GL_CORE(glMaterialfv);
    QUARN_RESOLVE_GL_CORE(glMatrixMode);
    QUARN_RESOLVE_GL_CORE(glMultMatrixf);
    QUARN_RESOLVE_GL_CORE(glNormal3f);
    QUARN_RESOLVE_GL_CORE(glNormalPointer);
    QUARN_RESOLVE_GL_CORE(glPixelStorei);
    QUARN_RESOLVE_GL_CORE(glPolygonOffset);
    QUARN_RESOLVE_GL_CORE(glReadBuffer);
    QUARN_RESOLVE_GL_CORE(glReadPixels);
    QUARN_RESOLVE_GL_CORE(glScissor);
    QUARN_RESOLVE_GL_CORE(glStencilFunc);
    QUARN_RESOLVE_GL_CORE(glStencilMask);
    QUARN_RESOLVE_GL_CORE(glStencilOp);
    QUARN_RESOLVE_GL_CORE(glTexCoord2f);
    QUARN_RESOLVE_GL_CORE(glTexCoord3f);
    QUARN_RESOLVE_GL_CORE(glTexCoord4f);
    QUARN_RESOLVE_GL_CORE(glTexCoordPointer);
    QUARN_RESOLVE_GL_CORE(glTexEnvf);
    QUARN_RESOLVE_GL_CORE(glTexEnvfv);
    QUARN_RESOLVE_GL_CORE(glTexEnvi);
    QUARN_RESOLVE_GL_CORE(glTexGenfv);
    QUARN_RESOLVE_GL_CORE(glTexGeni);
    QUARN_RESOLVE_GL_CORE(glTexImage1D);
    QUARN_RESOLVE_GL_CORE(glTexImage2D);
    QUARN_RESOLVE_GL_CORE(glTexParameterf);
    QUARN_RESOLVE_GL_CORE(glTexParameterfv);
    QUARN_RESOLVE_GL_CORE(glTexParameteri);
    QUARN_RESOLVE_GL_CORE(glTexSubImage2D);
    QUARN_RESOLVE_GL_CORE(glVertex3f);
    QUARN_RESOLVE_GL_CORE(glVertexPointer);
    QUARN_RESOLVE_GL_CORE(glViewport);

    // From here on a null answer leaves hasCore as it is.
    QUARN_RESOLVE_GL(glActiveTextureARB);
    QUARN_RESOLVE_GL(glClientActiveTextureARB);
    QUARN_RESOLVE_GL(glMultiTexCoord3fARB);
    QUARN_RESOLVE_GL(glMultiTexCoord4fARB);
    QUARN_RESOLVE_GL(glMultiTexCoord3fvARB);
    QUARN_RESOLVE_GL(glMultiTexCoord4fvARB);
    QUARN_RESOLVE_GL(glBlendColor);
    // Asked only when the plain name gave nothing, so the core function wins where both exist. The
    // macro cannot serve here, because the looked-up name differs from the member's.
    if (table.glBlendColor == nullptr)
        Resolve(table.glBlendColor, loader, "glBlendColorEXT");
    QUARN_RESOLVE_GL(glBlendFuncSeparateEXT);
    QUARN_RESOLVE_GL(glDeleteProgramsARB);
    QUARN_RESOLVE_GL(glGenProgramsARB);
    QUARN_RESOLVE_GL(glBindProgramARB);
    QUARN_RESOLVE_GL(glProgramLocalParameter4fvARB);
    QUARN_RESOLVE_GL(glProgramEnvParameter4fvARB);
    QUARN_RESOLVE_GL(glProgramLocalParameter4fARB);
    QUARN_RESOLVE_GL(glProgramEnvParameter4fARB);
    QUARN_RESOLVE_GL(glProgramStringARB);
    QUARN_RESOLVE_GL(glGetProgramEnvParameterfvARB);
    QUARN_RESOLVE_GL(glGetProgramivARB);
    QUARN_RESOLVE_GL(glCompressedTexImage2DARB);
    QUARN_RESOLVE_GL(glCompressedTexSubImage2DARB);
    QUARN_RESOLVE_GL(glTexImage3D);
    // With both names unknown to the loader, the member ends up null.
    if (table.glTexImage3D == nullptr)
        Resolve(table.glTexImage3D, loader, "glTexImage3DEXT");
    QUARN_RESOLVE_GL(glGenBuffersARB);
    QUARN_RESOLVE_GL(glDeleteBuffersARB);
    QUARN_RESOLVE_GL(glBufferDataARB);
    QUARN_RESOLVE_GL(glBindBufferARB);
    QUARN_RESOLVE_GL(glMapBufferARB);
    QUARN_RESOLVE_GL(glUnmapBufferARB);
    QUARN_RESOLVE_GL(glBufferSubDataARB);
    QUARN_RESOLVE_GL(glVertexAttribPointerARB);
    QUARN_RESOLVE_GL(glEnableVertexAttribArrayARB);
    QUARN_RESOLVE_GL(glDisableVertexAttribArrayARB);
    QUARN_RESOLVE_GL(glGenQueriesARB);
    QUARN_RESOLVE_GL(glBeginQueryARB);
    QUARN_RESOLVE_GL(glEndQueryARB);
    QUARN_RESOLVE_GL(glGetQueryObjectivARB);
    QUARN_RESOLVE_GL(glGetQueryObjectuivARB);
    QUARN_RESOLVE_GL(glDeleteQueriesARB);
    QUARN_RESOLVE_GL(glCreateProgramObjectARB);
    QUARN_RESOLVE_GL(glCreateShaderObjectARB);
    QUARN_RESOLVE_GL(glShaderSourceARB);
    QUARN_RESOLVE_GL(glCompileShaderARB);
    QUARN_RESOLVE_GL(glAttachObjectARB);
    QUARN_RESOLVE_GL(glLinkProgramARB);
    QUARN_RESOLVE_GL(glUseProgramObjectARB);
    QUARN_RESOLVE_GL(glDeleteObjectARB);
    QUARN_RESOLVE_GL(glGetHandleARB);
    QUARN_RESOLVE_GL(glGetInfoLogARB);
    QUARN_RESOLVE_GL(glGetActiveAttribARB);
    QUARN_RESOLVE_GL(glGetActiveUniformARB);
    QUARN_RESOLVE_GL(glGetUniformLocationARB);
    QUARN_RESOLVE_GL(glGetAttribLocationARB);
    QUARN_RESOLVE_GL(glGetObjectParameterivARB);
    QUARN_RESOLVE_GL(glUniform1fvARB);
    QUARN_RESOLVE_GL(glUniform2fvARB);
    QUARN_RESOLVE_GL(glUniform3fvARB);
    QUARN_RESOLVE_GL(glUniform4fvARB);
    QUARN_RESOLVE_GL(glUniformMatrix4fvARB);
    QUARN_RESOLVE_GL(glUniform1ivARB);
    // Each function is resolved on its own, so a group like this one can end up partly filled.
    QUARN_RESOLVE_GL(glGenFramebuffersEXT);
    QUARN_RESOLVE_GL(glBindFramebufferEXT);
    QUARN_RESOLVE_GL(glGenRenderbuffersEXT);
    QUARN_RESOLVE_GL(glBindRenderbufferEXT);
    QUARN_RESOLVE_GL(glRenderbufferStorageEXT);
    QUARN_RESOLVE_GL(glFramebufferRenderbufferEXT);
    QUARN_RESOLVE_GL(glFramebufferTexture2DEXT);
    QUARN_RESOLVE_GL(glCheckFramebufferStatusEXT);
    QUARN_RESOLVE_GL(glDeleteFramebuffersEXT);
    QUARN_RESOLVE_GL(glDeleteRenderbuffersEXT);
    QUARN_RESOLVE_GL(glGenerateMipmapEXT);
    QUARN_RESOLVE_GL(glBlitFramebufferEXT);
    QUARN_RESOLVE_GL(glStencilFuncSeparate);
    QUARN_RESOLVE_GL(glStencilOpSeparate);
    // True promises the core functions only: with glGenBuffersARB missing, for example, it is
    // still true.
    return hasCore;
}

// A false result does not empty the shared table; what was found stays in it.
bool LoadGLExtensionEntryPoints(GLProcAddressLoader loader)
{
    return LoadGLExtensionEntryPoints(s_GLEntryPoints, loader);
}

#undef QUARN_RESOLVE_GL
#undef QUARN_RESOLVE_GL_CORE
