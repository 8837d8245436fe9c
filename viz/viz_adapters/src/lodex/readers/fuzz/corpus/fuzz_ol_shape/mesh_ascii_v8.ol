ZEK-OL08A
header { sectionCount { 1 } section { 0, 0 } }
section { sectionNumber { 0 }
  material { ambientColor { 0.1 0.2 0.3 } diffuseColor { 0.8 0 0 } specularColor { 1 1 1 }
    specularPower { 16 } emissiveColor { 0 0 0 } opacity { 1 } }
  appearance { name { "paint" } material { 0 } diffuseTexture { -1 } diffuseModulate { 1 }
    opacityTexture { -1 } environmentTexture { -1 } bumpTexture { -1 } }
  body { bodyType { 0 } boundingBox { 0 0 0 1 1 0 } matrixSet { 0 } regionCount { 0 }
    polyform { vertexType { 1 } vertexCount { 4 }
      vertex { 0 0 0 0 0 1 } vertex { 1 0 0 0 0 1 } vertex { 0 1 0 0 0 1 } vertex { 1 1 0 0 0 1 }
      lod { switchIn { 0 } switchOut { -1 } transition { 0 } referenceSet { 0 }
        mesh { decalOffset { 0 } appearance { 0 } appearanceLock { 0 } renderPlane { 0 } vertexType { 1 }
          tristrip { 0 1 2 3 }
        }
      }
    }
  }
}
