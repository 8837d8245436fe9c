ZEK-OL07A
header { sectionCount { 1 } section { 0, 0 } }
section { sectionNumber { 0 }
  material { ambientColor { 0 0 0 } diffuseColor { 0 0.5 0 } specularColor { 0 0 0 }
    specularPower { 1 } emissiveColor { 0 0 0 } opacity { 1 } }
  appearance { name { "green" } material { 0 } diffuseTexture { -1 } diffuseModulate { 1 }
    opacityTexture { -1 } environmentTexture { -1 } bumpTexture { -1 } }
  body { bodyType { 0 } boundingBox { 0 0 0 1 1 0 } matrixSet { 0 } regionCount { 0 }
    polyform { vertexType { 0 } vertexCount { 4 }
      vertex { 0 0 0 } vertex { 1 0 0 } vertex { 0 1 0 } vertex { 1 1 0 }
      lod { switchIn { 0 } switchOut { -1 } transition { 0 } referenceSet { 0 }
        mesh { decalOffset { 0 } appearance { 0 } appearanceLock { 0 } renderPlane { 0 }
          vertexType { 0 } tristrip { 0 1 2 3 } line { 0 1 } } } } }
}
