// Small model files in the four text formats the FBX path reads, for tests,
// fuzz seeds and benchmarks: each holds a quad and a triangle that share an
// edge (same position, normal and UV on both), under a node moved by
// (1, 2, 3) below a parent moved by (10, 0, 0) where the format has nodes.
#pragma once

#include <cstdio>
#include <string>

namespace modeltext {

// Quad 1 2 3 4 and triangle 2 5 3, then a point and a line.
inline const char* const kObj =
    "# quad and triangle\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
    "f 2/2/1 5/1/1 3/3/1\n"
    "p 1\n"
    "l 1 2\n";

// The same polygons; a camera node "cam" and a light node "lamp" beside.
inline const char* const kCollada =
    R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1" name="meter"/><up_axis>Y_UP</up_axis></asset>
  <library_cameras><camera id="cam" name="cam"><optics><technique_common><perspective>
    <yfov>45</yfov><aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100</zfar>
  </perspective></technique_common></optics></camera></library_cameras>
  <library_lights><light id="lamp" name="lamp"><technique_common><point>
    <color>1 1 1</color></point></technique_common></light></library_lights>
  <library_geometries><geometry id="shape" name="shape"><mesh>
    <source id="pos"><float_array id="pos-a" count="15">0 0 0 1 0 0 1 1 0 0 1 0 2 0 0</float_array>
      <technique_common><accessor source="#pos-a" count="5" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <source id="nrm"><float_array id="nrm-a" count="3">0 0 1</float_array>
      <technique_common><accessor source="#nrm-a" count="1" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <source id="uv"><float_array id="uv-a" count="8">0 0 1 0 1 1 0 1</float_array>
      <technique_common><accessor source="#uv-a" count="4" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/>
      </accessor></technique_common></source>
    <vertices id="vtx"><input semantic="POSITION" source="#pos"/></vertices>
    <polylist count="2">
      <input semantic="VERTEX" source="#vtx" offset="0"/>
      <input semantic="NORMAL" source="#nrm" offset="1"/>
      <input semantic="TEXCOORD" source="#uv" offset="2" set="0"/>
      <vcount>4 3</vcount>
      <p>0 0 0 1 0 1 2 0 2 3 0 3  1 0 1 4 0 0 2 0 2</p>
    </polylist>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
    <node id="parent" name="parent"><translate>10 0 0</translate>
      <node id="child" name="child"><translate>1 2 3</translate><instance_geometry url="#shape"/></node>
      <node id="camnode" name="cam"><instance_camera url="#cam"/></node>
      <node id="lampnode" name="lamp"><instance_light url="#lamp"/></node>
    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// The quad and the triangle as two 3DFACEs (a triangle repeats its last
// corner), then a LINE.
inline const char* const kDxf =
    "0\nSECTION\n2\nENTITIES\n"
    "0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n"
    "0\n3DFACE\n8\n0\n10\n1\n20\n0\n30\n0\n11\n2\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n"
    "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
    "0\nENDSEC\n0\nEOF\n";

// ASCII FBX 7.4: the mesh on "child" (Lcl Translation 1 2 3) under "parent"
// (10 0 0), and a null node "empty".
inline const char* const kAsciiFbx =
    R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UnitScaleFactor", "double", "Number", "",1
	}
}
Objects:  {
	Geometry: 1000, "Geometry::shape", "Mesh" {
		Vertices: *15 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0,2,0,0
		}
		PolygonVertexIndex: *7 {
			a: 0,1,2,-4,1,4,-3
		}
		GeometryVersion: 124
		LayerElementNormal: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "Direct"
			Normals: *21 {
				a: 0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1
			}
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "map1"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *8 {
				a: 0,0,1,0,1,1,0,1
			}
			UVIndex: *7 {
				a: 0,1,2,3,1,0,2
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
		}
	}
	Model: 2000, "Model::parent", "Null" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",10,0,0
		}
	}
	Model: 3000, "Model::child", "Mesh" {
		Version: 232
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
		}
	}
	Model: 4000, "Model::empty", "Null" {
		Version: 232
	}
	NodeAttribute: 5000, "NodeAttribute::empty", "Null" {
		TypeFlags: "Null"
	}
	Material: 6000, "Material::plain", "" {
		Version: 102
		ShadingModel: "phong"
	}
}
Connections:  {
	C: "OO",2000,0
	C: "OO",3000,2000
	C: "OO",1000,3000
	C: "OO",6000,3000
	C: "OO",4000,0
	C: "OO",5000,4000
}
)";

// Writes text to path; false when the file cannot be written.
inline bool writeText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace modeltext
