#pragma once

// Turning a finished download into an asset bundle.

class AssetBundle;
class WWW;

// The bundle of a finished download, or null after one logged error. A cached download
// (WWWCached) answers its own bundle. Otherwise the download's web stream, decoded into memory,
// must list at least one file, the first (in directory order) named "BuildPlayer-..." or
// "CustomAssetBundle..."; every file is registered with the persistent manager (all of them, or
// none when one is open already or refused), the bundle is the first file's object of local ID 1
// or a new empty one, and it holds a reference to the stream. Asking again for the same download
// answers the same bundle; a second download of the same files is refused as a duplicate. URLs
// in messages lose their user-info and query.
//
// Main thread. Blocks until the download and its stream's decoding have finished.
AssetBundle* ExtractAssetBundle(WWW& download);
