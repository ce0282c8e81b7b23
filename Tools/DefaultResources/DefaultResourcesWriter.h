#pragma once

// Writes the built-in resources file of a data folder: the shaders the engine and games find by
// name, as korvex texts written for this project (fixed-function passes), each at the local ID
// the engine's built-in resource table gives its resource name, "Default-Diffuse.mat" on
// "Diffuse", the pictures of BuiltinPictures.h (the build marks among them), and the meshes of the
// five primitives (PrimitiveMeshes.h) when the engine has the mesh classes. A game's name-to-shader map names these shaders by reference into that file.
//
// The player knows the file under the built-in resource path ("Library/quarn default
// resources"), which it maps to "Resources/quarn default resources" in its data folder; files
// that reference its objects name it by that built-in path, so a lookup and a load by the table
// reach the same objects.
//
// Needs the engine's classes with the shader and material classes provided. Objects made for
// writing are destroyed with the writer.

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/DefaultResources/BuiltinPictures.h"

class Material;
class Mesh;
class ScriptMapper;
class Shader;
class SerializedFileWriter;
class Texture2D;

// The file's name inside the data folder.
extern const char* const kDefaultResourcesFileName;

struct DefaultShaderText
{
    const char* resourceName; // the row of the built-in resource table
    int32_t localID;
    const char* shaderName;   // the name after "Shader" in the text: the name map stores it
    const char* text;
};

// Every shader the file holds.
const std::vector<DefaultShaderText>& GetDefaultShaderTexts();

// "Soft.psd", the cookie of spot lights without their own: a square alpha texture whose value falls
// off smoothly from 255 at the centre to 0 at the inscribed circle and beyond.
const int kSoftSpotCookieSize = 64;
int ComputeSoftSpotCookieTexel(int x, int y, int size);

class DefaultResourcesWriter
{
public:
    DefaultResourcesWriter() = default;
    ~DefaultResourcesWriter();
    DefaultResourcesWriter(const DefaultResourcesWriter&) = delete;
    DefaultResourcesWriter& operator=(const DefaultResourcesWriter&) = delete;

    // Makes the objects (once). False, after an error message, when the classes are missing.
    bool Make();
    // Adds every object to the resources file at its local ID.
    bool AddTo(SerializedFileWriter& resourcesFile);
    // Names every shader in the map under the name its text gives, and maps the references that
    // `referencingFile` writes to them onto the built-in resource path.
    void NameShaders(ScriptMapper& mapper, SerializedFileWriter& referencingFile);

    const std::vector<Shader*>& GetShaders() const { return m_Shaders; }
    Material* GetDefaultMaterial() const { return m_DefaultMaterial; }
    // In GetDefaultPrimitiveMeshes order; empty without the mesh classes.
    const std::vector<Mesh*>& GetPrimitiveMeshes() const { return m_PrimitiveMeshes; }

private:
    bool MakePrimitiveMeshes();

    std::vector<Shader*> m_Shaders; // in GetDefaultShaderTexts order
    Material* m_DefaultMaterial = nullptr;
    Texture2D* m_SoftSpotCookie = nullptr;
    std::vector<Mesh*> m_PrimitiveMeshes;
    BuiltinPicturesWriter m_Pictures;
};
