// Anchor of a layer that has no sources of its own yet.
namespace karvex {}
