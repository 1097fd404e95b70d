// Converters of other programs' mesh files into the native mesh text. Every
// converter takes the foreign file's name, the native file's name, an error
// flag (0 on success) and a card buffer of MESH_CONVERTER_CARD_SIZE
// characters that holds the line in error.
#pragma once
#include <cstdio>
#include <string>

#include "mesh_io/mesh_file_type.h"

struct _V_ELEMENT_TYPE;

typedef void (*MESH_CONVERTER)(char *input_name, char *output_name, int *error, char *card);

// The conversion setting of a mesh-input code (input_mesh_file_type):
// converter, extension of the foreign file and run-directory flag.
void set_input_mesh_file_type(int code, int unit);

void NASTRAN_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
void read_FreeField_format(FILE *input, FILE *output, char *input_name, char *output_name, int *error, char *card);
int data_continue(FILE *input, char *card, int *width);
void convert_V_element_nodes_Nastran_to_VUZAV(_V_ELEMENT_TYPE *type, int *nodes);

void IDEAS_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
extern int reverseElementFlag;

// The table reorder of a volume element: the foreign list in[] in the order
// of the foreign node-order table (zeros mark empty slots; at most `slots`
// entries) into the native order of the type. False when the table does not
// place every node of the type.
bool reorder_V_element_nodes(const _V_ELEMENT_TYPE *type, const int *foreign_table, int slots, const int *in,
                             int *out);

void ABAQUS_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
void FEMAP_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
extern double FEMAPVersionNo;
void MARC_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
// Ties the nodes of the servo links of the Marc file of the last conversion
// to the periodic condition, both ways, and returns periodic_nodes: one entry
// per node of the model, in node-array order, 0 free, 1 tied, 2 retained.
struct _CYCLIC;
struct _NODE;
int *readNodeConnection(_CYCLIC *condition, int n, _NODE *nodes);
extern int *periodic_nodes;
void Adventture_TetMesh_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
void CADAS_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
void DUDIV_to_VUZAV(char *input_name, char *output_name, int *error, char *card);
void kswatl_(char *input_name, char *output_name, int *error, char *line);

// The input and output files of a converter (opened through the file
// table, which puts the run directory in front).
struct ConverterFiles {
  ConverterFiles(const char *input_name, const char *output_name);
  ~ConverterFiles();
  FILE *input = nullptr;
  FILE *output = nullptr;

 private:
  struct _FFILE *in_ = nullptr;
  struct _FFILE *out_ = nullptr;
};
