#pragma once

// The OpenGL functions the device calls, resolved at run time through the current context's
// proc-address function. Every GL call of the OpenGL device goes through this one table, core
// 1.x functions included: nothing links to an OpenGL library, and a test can replace a member with
// a wrapper that counts or records calls while the real driver still does the work.
//
// A member the driver does not offer stays null. The device calls an optional entry point only
// when the caps flag of its extension is set (GraphicsCaps, filled by FillGraphicsCapsGL), so a
// null member is never called.
//
// Filled once with the master context current, before the device exists; main thread only.

#include <GL/gl.h>
#include <GL/glext.h>

// Resolves one function by name; null when the driver has none.
typedef void* (*GLProcAddressLoader)(const char* name);

struct GLEntryPoints
{
    // Core OpenGL 1.0 and 1.1, which every context has.
    decltype(&::glAlphaFunc) glAlphaFunc;
    decltype(&::glBegin) glBegin;
    decltype(&::glBindTexture) glBindTexture;
    decltype(&::glBlendFunc) glBlendFunc;
    decltype(&::glClear) glClear;
    decltype(&::glClearColor) glClearColor;
    decltype(&::glClearDepth) glClearDepth;
    decltype(&::glClearStencil) glClearStencil;
    decltype(&::glColor4f) glColor4f;
    decltype(&::glColor4fv) glColor4fv;
    decltype(&::glColorMask) glColorMask;
    decltype(&::glColorMaterial) glColorMaterial;
    decltype(&::glColorPointer) glColorPointer;
    decltype(&::glCopyTexImage2D) glCopyTexImage2D;
    decltype(&::glCopyTexSubImage2D) glCopyTexSubImage2D;
    decltype(&::glCullFace) glCullFace;
    decltype(&::glDeleteTextures) glDeleteTextures;
    decltype(&::glDepthFunc) glDepthFunc;
    decltype(&::glDepthMask) glDepthMask;
    decltype(&::glDepthRange) glDepthRange;
    decltype(&::glDisable) glDisable;
    decltype(&::glDisableClientState) glDisableClientState;
    decltype(&::glDrawArrays) glDrawArrays;
    decltype(&::glDrawBuffer) glDrawBuffer;
    decltype(&::glDrawElements) glDrawElements;
    decltype(&::glEnable) glEnable;
    decltype(&::glEnableClientState) glEnableClientState;
    decltype(&::glEnd) glEnd;
    decltype(&::glFinish) glFinish;
    decltype(&::glFlush) glFlush;
    decltype(&::glFogf) glFogf;
    decltype(&::glFogfv) glFogfv;
    decltype(&::glFogi) glFogi;
    decltype(&::glFrontFace) glFrontFace;
    decltype(&::glGenTextures) glGenTextures;
    decltype(&::glGetBooleanv) glGetBooleanv;
    decltype(&::glGetError) glGetError;
    decltype(&::glGetFloatv) glGetFloatv;
    decltype(&::glGetIntegerv) glGetIntegerv;
    decltype(&::glGetString) glGetString;
    decltype(&::glGetTexImage) glGetTexImage;
    decltype(&::glGetTexLevelParameteriv) glGetTexLevelParameteriv;
    decltype(&::glHint) glHint;
    decltype(&::glIsEnabled) glIsEnabled;
    decltype(&::glIsTexture) glIsTexture;
    decltype(&::glLightModelf) glLightModelf;
    decltype(&::glLightModelfv) glLightModelfv;
    decltype(&::glLightModeli) glLightModeli;
    decltype(&::glLightf) glLightf;
    decltype(&::glLightfv) glLightfv;
    decltype(&::glLoadIdentity) glLoadIdentity;
    decltype(&::glLoadMatrixf) glLoadMatrixf;
    decltype(&::glMaterialf) glMaterialf;
    decltype(&::glMaterialfv) glMaterialfv;
    decltype(&::glMatrixMode) glMatrixMode;
    decltype(&::glMultMatrixf) glMultMatrixf;
    decltype(&::glNormal3f) glNormal3f;
    decltype(&::glNormalPointer) glNormalPointer;
    decltype(&::glPixelStorei) glPixelStorei;
    decltype(&::glPolygonOffset) glPolygonOffset;
    decltype(&::glReadBuffer) glReadBuffer;
    decltype(&::glReadPixels) glReadPixels;
    decltype(&::glScissor) glScissor;
    decltype(&::glStencilFunc) glStencilFunc;
    decltype(&::glStencilMask) glStencilMask;
    decltype(&::glStencilOp) glStencilOp;
    decltype(&::glTexCoord2f) glTexCoord2f;
    decltype(&::glTexCoord3f) glTexCoord3f;
    decltype(&::glTexCoord4f) glTexCoord4f;
    decltype(&::glTexCoordPointer) glTexCoordPointer;
    decltype(&::glTexEnvf) glTexEnvf;
    decltype(&::glTexEnvfv) glTexEnvfv;
    decltype(&::glTexEnvi) glTexEnvi;
    decltype(&::glTexGenfv) glTexGenfv;
    decltype(&::glTexGeni) glTexGeni;
    decltype(&::glTexImage1D) glTexImage1D;
    decltype(&::glTexImage2D) glTexImage2D;
    decltype(&::glTexParameterf) glTexParameterf;
    decltype(&::glTexParameterfv) glTexParameterfv;
    decltype(&::glTexParameteri) glTexParameteri;
    decltype(&::glTexSubImage2D) glTexSubImage2D;
    decltype(&::glVertex3f) glVertex3f;
    decltype(&::glVertexPointer) glVertexPointer;
    decltype(&::glViewport) glViewport;

    // Multitexture.
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
    PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB;
    PFNGLMULTITEXCOORD4FARBPROC glMultiTexCoord4fARB;
    PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;
    PFNGLMULTITEXCOORD4FVARBPROC glMultiTexCoord4fvARB;

    // Blending. glBlendColor falls back to glBlendColorEXT, which has the same signature.
    PFNGLBLENDCOLORPROC glBlendColor;
    PFNGLBLENDFUNCSEPARATEEXTPROC glBlendFuncSeparateEXT;

    // ARB vertex and fragment programs.
    PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB;
    PFNGLGENPROGRAMSARBPROC glGenProgramsARB;
    PFNGLBINDPROGRAMARBPROC glBindProgramARB;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC glProgramLocalParameter4fvARB;
    PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB;
    PFNGLPROGRAMLOCALPARAMETER4FARBPROC glProgramLocalParameter4fARB;
    PFNGLPROGRAMENVPARAMETER4FARBPROC glProgramEnvParameter4fARB;
    PFNGLPROGRAMSTRINGARBPROC glProgramStringARB;
    PFNGLGETPROGRAMENVPARAMETERFVARBPROC glGetProgramEnvParameterfvARB;
    PFNGLGETPROGRAMIVARBPROC glGetProgramivARB;

    // Compressed textures.
    PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC glCompressedTexSubImage2DARB;

    // Volume textures. Falls back to glTexImage3DEXT, which has the same signature.
    PFNGLTEXIMAGE3DPROC glTexImage3D;

    // Buffer objects.
    PFNGLGENBUFFERSARBPROC glGenBuffersARB;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
    PFNGLBUFFERDATAARBPROC glBufferDataARB;
    PFNGLBINDBUFFERARBPROC glBindBufferARB;
    PFNGLMAPBUFFERARBPROC glMapBufferARB;
    PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;

    // Generic vertex attributes.
    PFNGLVERTEXATTRIBPOINTERARBPROC glVertexAttribPointerARB;
    PFNGLENABLEVERTEXATTRIBARRAYARBPROC glEnableVertexAttribArrayARB;
    PFNGLDISABLEVERTEXATTRIBARRAYARBPROC glDisableVertexAttribArrayARB;

    // Occlusion queries (resolved, not called by the device).
    PFNGLGENQUERIESARBPROC glGenQueriesARB;
    PFNGLBEGINQUERYARBPROC glBeginQueryARB;
    PFNGLENDQUERYARBPROC glEndQueryARB;
    PFNGLGETQUERYOBJECTIVARBPROC glGetQueryObjectivARB;
    PFNGLGETQUERYOBJECTUIVARBPROC glGetQueryObjectuivARB;
    PFNGLDELETEQUERIESARBPROC glDeleteQueriesARB;

    // Shader objects (GLSL).
    PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
    PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
    PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
    PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
    PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
    PFNGLGETHANDLEARBPROC glGetHandleARB;
    PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
    PFNGLGETACTIVEATTRIBARBPROC glGetActiveAttribARB;
    PFNGLGETACTIVEUNIFORMARBPROC glGetActiveUniformARB;
    PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
    PFNGLGETATTRIBLOCATIONARBPROC glGetAttribLocationARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
    PFNGLUNIFORM1FVARBPROC glUniform1fvARB;
    PFNGLUNIFORM2FVARBPROC glUniform2fvARB;
    PFNGLUNIFORM3FVARBPROC glUniform3fvARB;
    PFNGLUNIFORM4FVARBPROC glUniform4fvARB;
    PFNGLUNIFORMMATRIX4FVARBPROC glUniformMatrix4fvARB;
    PFNGLUNIFORM1IVARBPROC glUniform1ivARB;

    // Frame-buffer objects.
    PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
    PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT;
    PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT;
    PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
    PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT;
    PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT;
    PFNGLBLITFRAMEBUFFEREXTPROC glBlitFramebufferEXT;

    // Two-sided stencil.
    PFNGLSTENCILFUNCSEPARATEPROC glStencilFuncSeparate;
    PFNGLSTENCILOPSEPARATEPROC glStencilOpSeparate;
};

// The process's table; every member null until LoadGLExtensionEntryPoints.
GLEntryPoints& GetGLEntryPoints();

// Resolves every member of `table` through `loader` (the current context's proc-address function,
// so a context must be current), with the two fallbacks above; what the loader does not know stays
// null. False when a core 1.x function is missing: no usable OpenGL is behind the loader.
bool LoadGLExtensionEntryPoints(GLEntryPoints& table, GLProcAddressLoader loader);
// The same for the process's table.
bool LoadGLExtensionEntryPoints(GLProcAddressLoader loader);
