export function App() {
  return (
    <main className="app">
      <h1>Lekta</h1>
    </main>
  );
}
